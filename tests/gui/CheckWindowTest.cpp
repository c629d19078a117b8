// ﾒﾓ点検 as the user meets it: opened from MAIN's menu, its findings listed
// from its thread, mended by 直す and すべて直す, and MAIN's list read again.
#include "app/Program.h"

#include "catalogue/commands/Catalogue.h"
#include "catalogue/commands/SettingsCommands.h"
#include "catalogue/grid/MemoGrid.h"
#include "gui/CheckWindow.h"
#include "gui/MainWindow.h"
#include "store/MemoStore.h"
#include "support/BoxAnswerer.h"
#include "support/FakePorts.h"
#include "support/FaultyFileSystem.h"
#include "support/TestFolder.h"
#include "support/Widgets.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace patapata {
namespace {

using test::BoxAnswerer;
using test::Cp932;

using test::control;
using test::qs;

class CheckWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir.write("memo.ini", "[EDITOR]\r\nvi\r\n[NUMBER]\r\n4\r\n[TITLE]\r\nT\r\n");
        m_dir.makeFolder("memodata");
        m_dir.write("memodata/memo.csv", MemoStore::LogHeaderBytes() + "\r\n" +
                                             Cp932("26/12/01\t一つ目\t2.txt\r\n") +
                                             Cp932("26/12/02\t二つ目\t3.txt\r\n") +
                                             Cp932("26/12/05\t消えた\t5.txt\r\n"));
        m_dir.write("memodata/2.txt", "first\r\n");
        m_dir.write("memodata/3.txt", "second\r\n");
        // Back from the trash: no log line names it.
        m_dir.write("memodata/4.txt", Cp932("戻ったメモ\r\nbody\r\n"));
        m_program = std::make_unique<Program>(m_dir.path(), m_launcher);
        BoxAnswerer answerer(QMessageBox::Ok);
        m_program->StartUp();
        m_program->window().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_program->window()));
    }

    // Opens ﾒﾓ点検 from the menu, as a click on the entry does.
    CheckWindow* open()
    {
        QAction* entry = nullptr;
        for (QAction* a : m_program->window().menuBar()->actions())
            if (a->objectName() == QLatin1String("Check"))
                entry = a;
        EXPECT_NE(entry, nullptr);
        if (!entry)
            return nullptr;
        entry->trigger();
        CheckWindow* check = m_program->window().checkWindow();
        EXPECT_NE(check, nullptr);
        return check;
    }

    // Waits (with a generous bound, never a timed assertion) for the report.
    void waitForReport(CheckWindow* check)
    {
        const QDeadlineTimer deadline(30000);
        while (check->checking() && !deadline.hasExpired())
            QTest::qWait(5);
        ASSERT_FALSE(check->checking());
    }

    std::vector<std::string> findings(CheckWindow* check)
    {
        auto* list = control<QTreeWidget>(check, "CheckFindings");
        std::vector<std::string> out;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out.push_back(list->topLevelItem(i)->text(0).toStdString());
        return out;
    }

    int mainRows()
    {
        return control<QTableView>(&m_program->window(), "Grid1")->model()->rowCount();
    }

    test::TestFolder m_dir;
    test::FakeLauncher m_launcher;
    std::unique_ptr<Program> m_program;
};

TEST_F(CheckWindowTest, ComesAfterFindInTheMenuWithItsNamedControls)
{
    const QList<QAction*> menu = m_program->window().menuBar()->actions();
    ASSERT_GE(menu.size(), 4);
    EXPECT_EQ(menu[2]->objectName(), QStringLiteral("Find"));
    EXPECT_EQ(menu[3]->objectName(), QStringLiteral("Check"));
    EXPECT_EQ(menu[3]->text(), qs("ﾒﾓ点検"));

    CheckWindow* check = open();
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->isVisible());
    EXPECT_EQ(check->objectName(), QStringLiteral("CheckWindow"));
    EXPECT_EQ(check->windowTitle(), qs("ﾒﾓ点検"));
    EXPECT_FALSE(check->windowIcon().isNull());
    const struct
    {
        const char* name;
        const char* caption;
    } buttons[] = {{"CheckMend", "直す"}, {"CheckMendAll", "すべて直す"}, {"CheckClose", "閉じる"}};
    for (const auto& b : buttons) {
        auto* button = control<QPushButton>(check, b.name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), qs(b.caption));
        EXPECT_EQ(button->accessibleName(), qs(b.caption));
    }
    for (const char* name : {"CheckFindings", "CheckStatus"})
        EXPECT_FALSE(control<QWidget>(check, name)->accessibleName().isEmpty()) << name;
    waitForReport(check);

    // Esc closes it, and the menu brings it back, checked again.
    QTest::keyClick(check, Qt::Key_Escape);
    EXPECT_FALSE(check->isVisible());
    EXPECT_EQ(open(), check);
    EXPECT_TRUE(check->isVisible());
    waitForReport(check);
    EXPECT_EQ(findings(check).size(), 2u);
    // Closing MAIN closes it too.
    m_program->window().close();
    EXPECT_FALSE(check->isVisible());
}

TEST_F(CheckWindowTest, MendsTheSelectedFindingsThenAllAndReloadsTheList)
{
    EXPECT_EQ(mainRows(), 4);
    CheckWindow* check = open();
    ASSERT_NE(check, nullptr);
    waitForReport(check);
    EXPECT_EQ(findings(check),
              (std::vector<std::string>{
                  "ログファイル memo.csv の 4 行目に載っている「5.txt」がありません。",
                  "「4.txt」はログファイル memo.csv に載っていません。"}));
    auto* list = control<QTreeWidget>(check, "CheckFindings");
    EXPECT_EQ(list->topLevelItem(0)->text(1), qs("この行を消します。ほかの行はそのままです。"));
    EXPECT_TRUE(list->topLevelItem(1)->text(1).contains(qs(" 戻ったメモ 4.txt」の行を足します。")))
        << list->topLevelItem(1)->text(1).toStdString();
    auto* mend = control<QPushButton>(check, "CheckMend");
    auto* mendAll = control<QPushButton>(check, "CheckMendAll");
    auto* status = control<QLabel>(check, "CheckStatus");
    EXPECT_EQ(status->text(), qs("2 件見つかりました。"));
    EXPECT_FALSE(mend->isEnabled()); // nothing selected
    EXPECT_TRUE(mendAll->isEnabled());

    // The user's selection in MAIN stays on its memo through every mend.
    auto* grid = control<QTableView>(&m_program->window(), "Grid1");
    grid->selectRow(2);
    auto selectedFiles = [&] {
        std::vector<std::string> out;
        for (const QModelIndex& row : grid->selectionModel()->selectedRows())
            out.push_back(grid->model()->index(row.row(), 2).data().toString().toStdString());
        return out;
    };
    ASSERT_EQ(selectedFiles(), std::vector<std::string>{"3.txt"});
    ASSERT_EQ(m_program->window().previewText(), "second");

    list->topLevelItem(0)->setSelected(true);
    ASSERT_TRUE(mend->isEnabled());
    {
        BoxAnswerer answerer(QMessageBox::Ok);
        QTest::mouseClick(mend, Qt::LeftButton);
        EXPECT_TRUE(answerer.seen().empty());
    }
    // The line is gone from the log and from MAIN's list.
    const std::string header = MemoStore::LogHeaderBytes() + "\r\n";
    const std::string two = Cp932("26/12/01\t一つ目\t2.txt\r\n");
    const std::string three = Cp932("26/12/02\t二つ目\t3.txt\r\n");
    EXPECT_EQ(m_dir.read("memodata/memo.csv"), header + two + three);
    EXPECT_EQ(mainRows(), 3);
    EXPECT_EQ(selectedFiles(), std::vector<std::string>{"3.txt"});
    EXPECT_EQ(m_program->window().previewText(), "second");
    waitForReport(check);
    EXPECT_EQ(findings(check),
              (std::vector<std::string>{"「4.txt」はログファイル memo.csv に載っていません。"}));
    EXPECT_EQ(status->text(), qs("1 件直しました。1 件見つかりました。"));

    QTest::mouseClick(mendAll, Qt::LeftButton);
    const std::string log = m_dir.read("memodata/memo.csv");
    ASSERT_EQ(log.substr(0, header.size() + two.size() + three.size()), header + two + three);
    EXPECT_TRUE(log.size() > header.size() + two.size() + three.size() &&
                log.substr(log.size() - std::string(Cp932("\t戻ったメモ\t4.txt\r\n")).size()) ==
                    Cp932("\t戻ったメモ\t4.txt\r\n"))
        << log;
    EXPECT_EQ(mainRows(), 4);
    EXPECT_EQ(selectedFiles(), std::vector<std::string>{"3.txt"});
    waitForReport(check);
    EXPECT_TRUE(findings(check).empty());
    EXPECT_EQ(status->text(), qs("1 件直しました。見つかったことはありません。"));
    EXPECT_FALSE(mend->isEnabled());
    EXPECT_FALSE(mendAll->isEnabled());

    // Mended: MAIN deletes from the list as read again, with no word of a
    // log changed outside the program.
    grid->selectRow(3);
    BoxAnswerer answerer(QMessageBox::Ok);
    QTest::mouseClick(control<QPushButton>(&m_program->window(), "Command7"), Qt::LeftButton);
    ASSERT_FALSE(answerer.seen().empty());
    EXPECT_EQ(answerer.seen().front().text, qs("4.txtをけしちゃうよ"));
    EXPECT_EQ(m_dir.read("memodata/memo.csv"), header + two + three);
}

TEST_F(CheckWindowTest, AChangedFindingIsToldAndLeft)
{
    CheckWindow* check = open();
    ASSERT_NE(check, nullptr);
    waitForReport(check);
    // Another program lists 4.txt before the user presses すべて直す.
    const std::string before = m_dir.read("memodata/memo.csv") + "26/12/04\tfour\t4.txt\r\n";
    m_dir.write("memodata/memo.csv", before);
    m_dir.write("memodata/5.txt", "back");
    m_dir.write("memo.ini", "[EDITOR]\r\nvi\r\n[NUMBER]\r\n5\r\n[TITLE]\r\nT\r\n");
    BoxAnswerer answerer(QMessageBox::Ok);
    QTest::mouseClick(control<QPushButton>(check, "CheckMendAll"), Qt::LeftButton);
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen().front().title, qs("ﾒﾓ点検"));
    EXPECT_TRUE(answerer.seen().front().text.contains(
        qs("点検のあとで変わっていたので、直しませんでした。")))
        << answerer.seen().front().text.toStdString();
    EXPECT_EQ(m_dir.read("memodata/memo.csv"), before);
    waitForReport(check);
    EXPECT_TRUE(findings(check).empty());
}

// Another program empties the log after the check: すべて直す writes nothing
// onto it, and the window says the log was left alone.
TEST_F(CheckWindowTest, AnEmptiedLogIsLeftAndTheWindowSaysSo)
{
    CheckWindow* check = open();
    ASSERT_NE(check, nullptr);
    waitForReport(check);
    ASSERT_EQ(findings(check).size(), 2u);
    m_dir.write("memodata/memo.csv", "");
    BoxAnswerer answerer(QMessageBox::Ok);
    QTest::mouseClick(control<QPushButton>(check, "CheckMendAll"), Qt::LeftButton);
    EXPECT_EQ(m_dir.read("memodata/memo.csv"), "");
    ASSERT_EQ(answerer.seen().size(), 1u);
    const QString said = qs("ログファイル memo.csv は点検のあとで書き換えられていたので、"
                            "ログファイルは直しませんでした。もう一度点検して下さい。");
    EXPECT_TRUE(answerer.seen().front().text.startsWith(said))
        << answerer.seen().front().text.toStdString();
    waitForReport(check);
    const QString status = control<QLabel>(check, "CheckStatus")->text();
    EXPECT_TRUE(status.startsWith(said)) << status.toStdString();
    EXPECT_FALSE(status.contains(qs("直しました"))) << status.toStdString();
}

// すべて直す over 300 unlisted memos, the mend held up halfway by a slow disk:
// it runs aside, MAIN's commands held, while the check window shows how far
// it has come and answers; then every memo is listed.
TEST(CheckWindowAside, AMendOfManyMemosShowsItsProgressWhileTheWindowAnswers)
{
    constexpr int kMemos = 300;
    test::TestFolder dir;
    dir.write("memo.ini", "[EDITOR]\r\nvi\r\n[NUMBER]\r\n" + std::to_string(kMemos + 1) +
                              "\r\n[TITLE]\r\nT\r\n");
    dir.makeFolder("memodata");
    dir.write("memodata/memo.csv", MemoStore::LogHeaderBytes() + "\r\n");
    for (int n = 2; n < 2 + kMemos; ++n)
        dir.write("memodata/" + std::to_string(n) + ".txt", "memo " + std::to_string(n) + "\r\n");
    test::FaultyFileSystem fs;
    MemoStore store(dir.path(), NativePathStyle, fs);
    MemoGrid grid;
    SettingsCommands settings(store);
    MainWindow window(grid, settings);
    test::FakeLauncher launcher;
    Catalogue catalogue(store, grid, window, launcher);
    CatalogueCheck checker(store);
    window.setCatalogue(catalogue);
    window.setCheck(checker);
    window.StartUp();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.Check_Click();
    CheckWindow* check = window.checkWindow();
    ASSERT_NE(check, nullptr);
    const QDeadlineTimer checked(30000);
    while (check->checking() && !checked.hasExpired())
        QTest::qWait(5);
    ASSERT_FALSE(check->checking());

    // The mend's read of the 150th memo waits until the window's own thread
    // has seen the progress; a mend on that thread would wait in vain.
    std::atomic<bool> held{false};
    std::atomic<bool> released{false};
    fs.failWhen([&](const test::FsCallRecord& call) {
        if (call.kind != test::FsCall::Open || call.path.size() < 8 ||
            call.path.compare(call.path.size() - 8, 8, "/150.txt") != 0 || held.exchange(true))
            return 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!released && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
    });
    auto* bar = control<QProgressBar>(check, "CheckProgress");
    auto* status = control<QLabel>(check, "CheckStatus");
    auto* mendAll = control<QPushButton>(check, "CheckMendAll");
    bool shown = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (!held || released || !check->mending())
            return;
        shown = bar->isVisible() && bar->maximum() == kMemos && bar->value() > 0 &&
                bar->value() < kMemos && status->text().startsWith(qs("直しています")) &&
                check->isEnabled() && !mendAll->isEnabled() &&
                !window.findChild<QPushButton*>(QStringLiteral("Command5"))->isEnabled();
        // The progress is shown at its own pace: looked at until it is.
        if (shown)
            released = true;
    });
    probe.start(20);
    {
        BoxAnswerer answerer(QMessageBox::Ok);
        QTest::mouseClick(mendAll, Qt::LeftButton);
        EXPECT_TRUE(answerer.seen().empty());
    }
    released = true;
    fs.failNothing();
    EXPECT_TRUE(shown) << "the progress, with the window answering, while the mend ran";
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(window.findChild<QPushButton*>(QStringLiteral("Command5"))->isEnabled());
    const QDeadlineTimer again(30000);
    while (check->checking() && !again.hasExpired())
        QTest::qWait(5);
    EXPECT_EQ(status->text(), qs("300 件直しました。見つかったことはありません。"));
    EXPECT_EQ(window.findChild<QTableView*>(QStringLiteral("Grid1"))->model()->rowCount(),
              kMemos + 1);
}

} // namespace
} // namespace patapata
