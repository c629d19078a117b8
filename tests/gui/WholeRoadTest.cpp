// The whole road of one memo through the real window: new memo, title, store,
// select, preview, delete, with the real message boxes answered.
#include "app/Program.h"
#include "support/BoxAnswerer.h"
#include "support/FakePorts.h"
#include "support/TestFolder.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace patapata {
namespace {

using test::BoxAnswerer;

TEST(WholeRoadTest, OneMemoFromWritingToCatalogueAndBackOut)
{
    const test::TestFolder dir;
    const std::string form = "件名\r\n\r\n";
    dir.write("form.txt", form);

    // "作成日" TAB "タイトル" TAB "フアイル名" in CP932.
    const std::string header = "\x8d\xec\x90\xac\x93\xfa\t\x83\x5e\x83\x43\x83\x67\x83\x8b\t"
                               "\x83\x74\x83\x41\x83\x43\x83\x8b\x96\xbc\r\n";
    const std::string ini = "[EDITOR]\r\nNOTEPAD.EXE\r\n[NUMBER]\r\n2\r\n[TITLE]\r\n"
                            "\x82\xcf\x82\xbd\x82\xcf\x82\xbd\x83\x6d\x81\x5b\x83\x67\r\n";
    test::FakeLauncher launcher;
    {
        Program program(dir.path(), launcher);
        MainWindow& window = program.window();
        program.catalogue().setToday([] { return std::string("26/12/20"); });
        program.StartUp();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        auto* command1 = window.findChild<QPushButton*>(QStringLiteral("Command1"));
        auto* command6 = window.findChild<QPushButton*>(QStringLiteral("Command6"));
        auto* command5 = window.findChild<QPushButton*>(QStringLiteral("Command5"));
        auto* command7 = window.findChild<QPushButton*>(QStringLiteral("Command7"));
        auto* text1 = window.findChild<QLineEdit*>(QStringLiteral("Text1"));
        auto* grid1 = window.findChild<QTableView*>(QStringLiteral("Grid1"));
        auto* text2 = window.findChild<QPlainTextEdit*>(QStringLiteral("Text2"));
        ASSERT_TRUE(command1 && command6 && command5 && command7 && text1 && grid1 && text2);

        // New memo: the working memo is made from the template and opened.
        QTest::mouseClick(command1, Qt::LeftButton);
        ASSERT_EQ(launcher.launches.size(), 1u);
        EXPECT_EQ(launcher.launches[0].command, "NOTEPAD.EXE");
        EXPECT_EQ(launcher.launches[0].path, dir.file("memowork.txt"));
        EXPECT_EQ(dir.bytes("memowork.txt"), form);

        // The user writes the memo as an editor on Linux saves it.
        const std::string memo = "買い物\n牛乳\n卵\n";
        dir.write("memowork.txt", memo);
        QTest::mouseClick(command6, Qt::LeftButton);
        EXPECT_EQ(text1->text(), QStringLiteral("買い物"));

        {
            BoxAnswerer boxes(QMessageBox::Ok);
            QTest::mouseClick(command5, Qt::LeftButton);
            ASSERT_EQ(boxes.seen().size(), 1u);
            EXPECT_EQ(boxes.last().text, QStringLiteral("2.txtで登録しました。"));
            EXPECT_EQ(boxes.last().title, QStringLiteral("memo管理"));
            EXPECT_FALSE(boxes.last().hasCancel);
        }
        // "買い物" in CP932.
        const std::string entry = "26/12/20\t\x94\x83\x82\xa2\x95\xa8\t2.txt\r\n";
        EXPECT_EQ(dir.bytes("memodata/2.txt"), memo);
        EXPECT_EQ(dir.bytes("memowork.txt"), form);
        EXPECT_EQ(dir.bytes("memodata/memo.csv"), header + entry);
        EXPECT_EQ(dir.bytes("memo.ini"), ini);
        ASSERT_EQ(grid1->model()->rowCount(), 2);
        EXPECT_EQ(grid1->model()->index(1, 1).data().toString(), QStringLiteral("買い物"));
        EXPECT_EQ(text1->text(), QStringLiteral("買い物"));

        // Selecting the new row shows the memo's first lines.
        const QRect row1 = grid1->visualRect(grid1->model()->index(1, 0));
        QTest::mouseClick(grid1->viewport(), Qt::LeftButton, {}, row1.center());
        EXPECT_EQ(text2->toPlainText(), QStringLiteral("買い物\n牛乳\n卵"));

        {
            BoxAnswerer boxes(QMessageBox::Ok);
            QTest::mouseClick(command7, Qt::LeftButton);
            ASSERT_EQ(boxes.seen().size(), 1u);
            EXPECT_EQ(boxes.last().text, QStringLiteral("2.txtをけしちゃうよ"));
            EXPECT_EQ(boxes.last().title, QStringLiteral("Memo"));
            EXPECT_TRUE(boxes.last().hasCancel);
        }
        EXPECT_FALSE(dir.exists("memodata/2.txt"));
        // In the trash of the run's own XDG_DATA_HOME, which can restore it.
        const std::filesystem::path trash =
            std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "Trash";
        bool inTrash = false;
        for (const auto& entry : std::filesystem::directory_iterator(trash / "info")) {
            const std::string info = test::ReadBytes(entry.path().string()).value_or("");
            if (info.find("\nPath=" + dir.file("memodata/2.txt") + "\n") == std::string::npos)
                continue;
            const std::filesystem::path file = trash / "files" / entry.path().stem();
            inTrash = test::ReadBytes(file.string()) == memo;
        }
        EXPECT_TRUE(inTrash);
        EXPECT_EQ(dir.bytes("memodata/memo.csv"), header);
        EXPECT_EQ(dir.bytes("memo.ini"), ini);
        EXPECT_EQ(dir.bytes("memowork.txt"), form);
        EXPECT_EQ(grid1->model()->rowCount(), 1);
        EXPECT_EQ(text2->toPlainText(), QStringLiteral("買い物\n牛乳\n卵"));
    }
}

} // namespace
} // namespace patapata
