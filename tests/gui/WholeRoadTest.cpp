// The whole road of one memo through the real window: new memo, title, store,
// select, preview, delete, with the real message boxes answered.
#include "app/Program.h"
#include "support/FakePorts.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace patapata {
namespace {

namespace fs = std::filesystem;

// Answers every modal message box shown while it lives, and keeps what each
// showed, so an unexpected box cannot hang the test.
class BoxAnswerer
{
public:
    struct Seen
    {
        std::string text;
        std::string title;
        bool hadCancel = false;
        bool operator==(const Seen&) const = default;
    };

    explicit BoxAnswerer(QMessageBox::StandardButton answer) : m_answer(answer)
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }

    std::vector<Seen> seen;

private:
    void poll()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        seen.push_back({box->text().toStdString(), box->windowTitle().toStdString(),
                        box->button(QMessageBox::Cancel) != nullptr});
        QAbstractButton* button = box->button(m_answer);
        QTest::mouseClick(button ? button : box->button(QMessageBox::Ok), Qt::LeftButton);
    }

    QMessageBox::StandardButton m_answer;
    QTimer m_timer;
};

std::optional<std::string> ReadBytes(const fs::path& path)
{
    if (!fs::is_regular_file(path))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class TempFolder
{
public:
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "patapata-road-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        m_path = pattern;
    }
    ~TempFolder()
    {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

TEST(WholeRoadTest, OneMemoFromWritingToCatalogueAndBackOut)
{
    const TempFolder temp;
    const fs::path& folder = temp.path();
    const std::string form = "件名\r\n\r\n";
    WriteBytes(folder / "form.txt", form);

    // "作成日" TAB "タイトル" TAB "フアイル名" in CP932.
    const std::string header = "\x8d\xec\x90\xac\x93\xfa\t\x83\x5e\x83\x43\x83\x67\x83\x8b\t"
                               "\x83\x74\x83\x41\x83\x43\x83\x8b\x96\xbc\r\n";
    const std::string ini = "[EDITOR]\r\nNOTEPAD.EXE\r\n[NUMBER]\r\n2\r\n[TITLE]\r\n"
                            "\x82\xcf\x82\xbd\x82\xcf\x82\xbd\x83\x6d\x81\x5b\x83\x67\r\n";
    test::FakeLauncher launcher;
    {
        Program program(folder.string(), launcher);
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
        const fs::path work = folder / "memowork.txt";
        ASSERT_EQ(launcher.launches.size(), 1u);
        EXPECT_EQ(launcher.launches[0].command, "NOTEPAD.EXE");
        EXPECT_EQ(launcher.launches[0].path, work.string());
        EXPECT_EQ(ReadBytes(work), form);

        // The user writes the memo as an editor on Linux saves it.
        const std::string memo = "買い物\n牛乳\n卵\n";
        WriteBytes(work, memo);
        QTest::mouseClick(command6, Qt::LeftButton);
        EXPECT_EQ(text1->text(), QStringLiteral("買い物"));

        {
            BoxAnswerer boxes(QMessageBox::Ok);
            QTest::mouseClick(command5, Qt::LeftButton);
            using Seen = BoxAnswerer::Seen;
            EXPECT_EQ(boxes.seen,
                      (std::vector<Seen>{{"2.txtで登録しました。", "memo管理", false}}));
        }
        // "買い物" in CP932.
        const std::string entry = "26/12/20\t\x94\x83\x82\xa2\x95\xa8\t2.txt\r\n";
        EXPECT_EQ(ReadBytes(folder / "memodata" / "2.txt"), memo);
        EXPECT_EQ(ReadBytes(work), form);
        EXPECT_EQ(ReadBytes(folder / "memodata" / "memo.csv"), header + entry);
        EXPECT_EQ(ReadBytes(folder / "memo.ini"), ini);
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
            using Seen = BoxAnswerer::Seen;
            EXPECT_EQ(boxes.seen, (std::vector<Seen>{{"2.txtをけしちゃうよ", "Memo", true}}));
        }
        EXPECT_FALSE(fs::exists(folder / "memodata" / "2.txt"));
        // In the trash of the run's own XDG_DATA_HOME, which can restore it.
        const fs::path trash = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash";
        bool inTrash = false;
        for (const auto& entry : fs::directory_iterator(trash / "info")) {
            const std::string info = ReadBytes(entry.path()).value_or("");
            if (info.find("\nPath=" + (folder / "memodata" / "2.txt").string() + "\n") ==
                std::string::npos)
                continue;
            const fs::path file = trash / "files" / entry.path().stem();
            inTrash = ReadBytes(file) == memo;
        }
        EXPECT_TRUE(inTrash);
        EXPECT_EQ(ReadBytes(folder / "memodata" / "memo.csv"), header);
        EXPECT_EQ(ReadBytes(folder / "memo.ini"), ini);
        EXPECT_EQ(ReadBytes(work), form);
        EXPECT_EQ(grid1->model()->rowCount(), 1);
        EXPECT_EQ(text2->toPlainText(), QStringLiteral("買い物\n牛乳\n卵"));
    }
}

} // namespace
} // namespace patapata
