// MAIN's list follows the log when another program (a sync engine, an editor)
// changes it on disk, on real widgets over a program folder.
#include "app/Program.h"
#include "gui/FindWindow.h"
#include "store/MemoStore.h"
#include "support/BoxAnswerer.h"
#include "support/Bytes.h"
#include "support/FakePorts.h"
#include "support/TestFolder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace patapata {
namespace {

using test::Cp932;

constexpr int kMemos = 40;
// The list must follow within 2 s; the wait allows for a loaded test machine.
constexpr int kFollowWaitMs = 5000;

std::string entry(int n)
{
    return "26/12/01\t" + Cp932("メモ") + std::to_string(n) + "\t" + std::to_string(n) + ".txt\r\n";
}

bool waitUntil(const std::function<bool()>& done, int ms = kFollowWaitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QTest::qWait(20);
    }
    return true;
}

class LogFollowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir.write("memo.ini",
                    Cp932("[EDITOR]\r\nmyeditor\r\n[NUMBER]\r\n41\r\n[TITLE]\r\nテスト帳\r\n"));
        std::string log = MemoStore::LogHeaderBytes() + "\r\n";
        for (int n = 2; n < 2 + kMemos; ++n) {
            log += entry(n);
            m_dir.write("memodata/" + std::to_string(n) + ".txt",
                        "memo " + std::to_string(n) + "\r\n");
        }
        m_dir.write("memodata/memo.csv", log);
        start();
    }

    // The program started on the folder, its window shown.
    void start()
    {
        m_program = std::make_unique<Program>(m_dir.path(), m_launcher);
        m_program->StartUp();
        m_window = &m_program->window();
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window));
        m_grid = m_window->findChild<QTableView*>(QStringLiteral("Grid1"));
        ASSERT_NE(m_grid, nullptr);
    }

    // Another program's append, as an editor or a script makes it.
    void appendLine(const std::string& line) const
    {
        std::ofstream out(m_dir.file("memodata/memo.csv"), std::ios::binary | std::ios::app);
        out << line;
    }

    // A sync engine's replacement: the old log removed, and a moment later the
    // new one renamed in.
    void replaceLog(const std::string& bytes) const
    {
        const std::string temp = m_dir.file("memodata/.syncthing.memo.csv.tmp");
        m_dir.write("memodata/.syncthing.memo.csv.tmp", bytes);
        ASSERT_EQ(std::remove(m_dir.file("memodata/memo.csv").c_str()), 0);
        QTest::qWait(50);
        ASSERT_EQ(std::rename(temp.c_str(), m_dir.file("memodata/memo.csv").c_str()), 0);
    }

    int rows() const { return m_grid->model()->rowCount(); }
    QString fileOfRow(int row) const { return m_grid->model()->index(row, 2).data().toString(); }
    QString fileOfSelected(int i) const
    {
        const QModelIndexList selected = m_grid->selectionModel()->selectedRows();
        return i < selected.size() ? fileOfRow(selected[i].row()) : QString();
    }

    void clickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QRect rect = m_grid->visualRect(m_grid->model()->index(row, 1));
        ASSERT_TRUE(m_grid->viewport()->rect().contains(rect.center())) << row;
        QTest::mouseClick(m_grid->viewport(), Qt::LeftButton, modifiers, rect.center());
    }

    test::TestFolder m_dir;
    test::FakeLauncher m_launcher;
    std::unique_ptr<Program> m_program;
    MainWindow* m_window = nullptr;
    QTableView* m_grid = nullptr;
};

TEST_F(LogFollowTest, LinesAddedElsewhereShowWithTheSelectionAndScrollKept)
{
    // Scrolled down, two memos selected, one previewed... then one.
    m_grid->scrollTo(m_grid->model()->index(20, 0), QAbstractItemView::PositionAtTop);
    const int top = m_grid->rowAt(0);
    ASSERT_GT(top, 0);
    const QString topFile = fileOfRow(top);
    clickRow(top + 2);
    clickRow(top + 3, Qt::ShiftModifier);
    const QString first = fileOfRow(top + 2);
    const QString second = fileOfRow(top + 3);
    ASSERT_EQ(m_grid->selectionModel()->selectedRows().size(), 2);

    // Appended by another program: the row shows, nothing else moves.
    appendLine(entry(60));
    ASSERT_TRUE(waitUntil([&] { return rows() == kMemos + 2; }));
    EXPECT_EQ(fileOfRow(kMemos + 1), QStringLiteral("60.txt"));
    EXPECT_EQ(fileOfRow(m_grid->rowAt(0)), topFile);
    ASSERT_EQ(m_grid->selectionModel()->selectedRows().size(), 2);
    EXPECT_EQ(fileOfSelected(0), first);
    EXPECT_EQ(fileOfSelected(1), second);

    // One memo previewed; the log replaced as a sync engine does, with a line
    // above it and one of the selected memos' neighbours gone.
    clickRow(top + 3);
    const std::string previewed = fileOfRow(top + 3).toStdString();
    const std::string shownBefore = m_window->previewText();
    ASSERT_EQ(shownBefore, "memo " + previewed.substr(0, previewed.size() - 4));
    std::string log = MemoStore::LogHeaderBytes() + "\r\n" + entry(61);
    for (int n = 2; n < 2 + kMemos; ++n) {
        if (n != 3)
            log += entry(n);
    }
    log += entry(60);
    replaceLog(log);
    ASSERT_TRUE(waitUntil([&] { return fileOfRow(1) == QStringLiteral("61.txt"); }));
    EXPECT_EQ(rows(), kMemos + 2);
    EXPECT_EQ(fileOfRow(m_grid->rowAt(0)), topFile);
    ASSERT_EQ(m_grid->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(fileOfSelected(0).toStdString(), previewed);
    EXPECT_EQ(m_window->previewText(), shownBefore);
    const auto& grid = m_program->grid();
    EXPECT_EQ(grid.SelStartRow(), grid.SelEndRow());
    EXPECT_EQ(std::string(grid.cell(grid.SelStartRow(), 2)), previewed);

    // And the list is the log again: a delete finds it as it knows it.
    EXPECT_TRUE(m_program->store().LogIsAsKnown().value());
}

TEST_F(LogFollowTest, NotWhileAQuestionIsOpenButRightAfter)
{
    clickRow(3);
    const QString asked = fileOfRow(3);
    int rowsWhileAsked = -1;
    bool answered = false;
    // The question box open, another program adds a line; the list waits.
    std::function<void()> answer = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            QTimer::singleShot(20, answer);
            return;
        }
        appendLine(entry(60));
        QTest::qWait(800);
        rowsWhileAsked = rows();
        answered = true;
        box->button(QMessageBox::Cancel)->click();
    };
    QTimer::singleShot(0, answer);
    m_window->findChild<QPushButton*>(QStringLiteral("Command7"))->click();
    ASSERT_TRUE(answered);
    EXPECT_EQ(rowsWhileAsked, kMemos + 1);
    // Answered: now it follows, the selection on the same memo.
    ASSERT_TRUE(waitUntil([&] { return rows() == kMemos + 2; }));
    EXPECT_EQ(fileOfRow(kMemos + 1), QStringLiteral("60.txt"));
    EXPECT_TRUE(m_dir.exists("memodata/" + asked.toStdString()));
}

TEST_F(LogFollowTest, ALineDeletedInAnEarlierRunThatALogBringsBackGoesAfterTheStart)
{
    clickRow(1);
    {
        test::BoxAnswerer answerer(QMessageBox::Ok);
        m_window->findChild<QPushButton*>(QStringLiteral("Command7"))->click();
    }
    ASSERT_EQ(rows(), kMemos);
    ASSERT_FALSE(m_dir.exists("memodata/2.txt"));
    const std::string deleted = m_dir.read("memodata/memo.csv");
    m_program.reset();

    // While the program was not running, the other machine's log, written
    // before it saw the delete, won the file.
    std::string old = MemoStore::LogHeaderBytes() + "\r\n";
    for (int n = 2; n < 2 + kMemos; ++n)
        old += entry(n);
    m_dir.write("memodata/memo.csv", old);
    start();
    ASSERT_TRUE(waitUntil([&] { return rows() == kMemos; }));
    EXPECT_EQ(fileOfRow(1), QStringLiteral("3.txt"));
    EXPECT_EQ(m_dir.read("memodata/memo.csv"), deleted);
}

TEST_F(LogFollowTest, TheFindWindowSearchesTheNewListAgain)
{
    QApplication::setActiveWindow(m_window);
    QTest::keyClick(m_window, Qt::Key_F, Qt::ControlModifier);
    FindWindow* find = m_window->findWindow();
    ASSERT_NE(find, nullptr);
    auto* query = find->findChild<QLineEdit*>(QStringLiteral("FindText"));
    auto* results = find->findChild<QTableView*>(QStringLiteral("FindResults"));
    ASSERT_TRUE(query && results);
    query->setText(QStringLiteral("新着"));
    find->finder().waitIdle();
    QCoreApplication::processEvents();
    EXPECT_EQ(results->model()->rowCount(), 0);

    appendLine("26/12/09\t" + Cp932("新着の知らせ") + "\t60.txt\r\n");
    m_dir.write("memodata/60.txt", "news\r\n");
    ASSERT_TRUE(waitUntil([&] {
        find->finder().waitIdle();
        return results->model()->rowCount() == 1;
    }));
    EXPECT_EQ(results->model()->index(0, 2).data().toString(), QStringLiteral("60.txt"));
}

// A program folder on a machine the other machine's log has not reached yet.
void WithoutLogYet(const test::TestFolder& dir)
{
    dir.write("memo.ini", Cp932("[EDITOR]\r\nmyeditor\r\n[NUMBER]\r\n2\r\n"));
    dir.makeFolder("memodata");
}

TEST(LogFollowStartTest, ALogThatArrivesAfterAStartWithoutOneIsListed)
{
    // The other machine's log has not come yet: the start says so, the list is empty.
    test::TestFolder dir;
    WithoutLogYet(dir);
    test::FakeLauncher launcher;
    Program program(dir.path(), launcher);
    {
        test::BoxAnswerer answerer(QMessageBox::Ok);
        program.StartUp();
        EXPECT_EQ(answerer.seen().size(), 1u);
    }
    EXPECT_FALSE(program.catalogue().listLoadedFromLog());
    program.window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&program.window()));

    dir.write("memodata/2.txt", "memo 2\r\n");
    dir.write("memodata/memo.csv", MemoStore::LogHeaderBytes() + "\r\n" + entry(2));
    ASSERT_TRUE(waitUntil([&] { return program.catalogue().listLoadedFromLog(); }));
    EXPECT_EQ(program.grid().Rows(), 2);
    EXPECT_EQ(std::string(program.grid().cell(1, 2)), "2.txt");
}

TEST(LogFollowStartTest, ALogThatArrivesWhileTheStartsBoxIsOpenIsListed)
{
    // The user reads the start's box while the engine brings the log: the list
    // follows once the box is answered, though the log came before the start ended.
    test::TestFolder dir;
    WithoutLogYet(dir);
    test::FakeLauncher launcher;
    Program program(dir.path(), launcher);
    bool brought = false;
    QTimer engine;
    QObject::connect(&engine, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || brought)
            return;
        brought = true;
        dir.write("memodata/2.txt", "memo 2\r\n");
        dir.write("memodata/memo.csv", MemoStore::LogHeaderBytes() + "\r\n" + entry(2));
        // The user takes a moment to read, then answers.
        QTimer::singleShot(300, box, [box] { box->button(QMessageBox::Ok)->click(); });
    });
    engine.start(10);
    program.StartUp();
    engine.stop();
    ASSERT_TRUE(brought);
    program.window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&program.window()));
    ASSERT_TRUE(waitUntil([&] { return program.catalogue().listLoadedFromLog(); }));
    EXPECT_EQ(program.grid().Rows(), 2);
}

TEST_F(LogFollowTest, ConflictCopiesDroppedInAreMergedAndListed)
{
    const std::string initial = m_dir.read("memodata/memo.csv");
    // This machine stores memo 42...
    m_dir.write("memowork.txt", "A here\r\n");
    m_window->findChild<QLineEdit*>(QStringLiteral("Text1"))->setText(QStringLiteral("A here"));
    {
        test::BoxAnswerer answerer(QMessageBox::Ok);
        m_window->Command5_Click();
    }
    ASSERT_EQ(rows(), kMemos + 2);
    // ...and so did the other machine: Syncthing keeps its memo and its log
    // beside ours, each under a conflict copy's name.
    // The other memo carries our memo's date, whatever day the test runs on:
    // both came the same day, so ours is listed first.
    const std::string ours = m_dir.read("memodata/memo.csv");
    const std::size_t lastLine = ours.rfind("\r\n", ours.size() - 3);
    const std::string date = ours.substr(lastLine + 2, ours.find('\t', lastLine) - lastLine - 2);
    const std::string tag = ".sync-conflict-20261220-165741-XGYWUNU";
    m_dir.write("memodata/memo" + tag + ".csv", initial + date + "\tB there\t42.txt\r\n");
    m_dir.write("memodata/42" + tag + ".txt", "B there\r\n");

    ASSERT_TRUE(waitUntil([&] { return rows() == kMemos + 3; }));
    const int last = kMemos + 2;
    EXPECT_EQ(m_grid->model()->index(last, 1).data().toString(), QStringLiteral("B there"));
    EXPECT_EQ(fileOfRow(last), QStringLiteral("43.txt"));
    EXPECT_EQ(fileOfRow(last - 1), QStringLiteral("42.txt"));
    EXPECT_EQ(m_dir.read("memodata/42.txt"), "A here\r\n");
    EXPECT_EQ(m_dir.read("memodata/43.txt"), "B there\r\n");
    for (const std::string& name : m_dir.names("memodata"))
        EXPECT_EQ(name.find(".sync-conflict-"), std::string::npos) << name;
    EXPECT_EQ(*m_program->store().ReadSetting(Setting::Number), "43");

    // A settings file saved on both: the caption saved last is shown.
    m_dir.write("memo" + tag + ".ini",
                Cp932("[EDITOR]\r\nother\r\n[NUMBER]\r\n43\r\n[TITLE]\r\n旅の帳\r\n"));
    ASSERT_TRUE(waitUntil([&] { return m_window->windowTitle() == QStringLiteral("旅の帳"); }));
    EXPECT_FALSE(m_dir.exists("memo" + tag + ".ini"));
    EXPECT_EQ(*m_program->store().ReadSetting(Setting::Editor), "myeditor");
}

TEST_F(LogFollowTest, AStartShowingItsRowsFirstMergesBeforeAnyRowCanBeOpened)
{
    // Both machines stored memo 42 while apart; the other's came as copies.
    m_program.reset();
    const std::string date = "26/12/20";
    const std::string initial = m_dir.read("memodata/memo.csv");
    m_dir.write("memodata/memo.csv", initial + date + "\tA here\t42.txt\r\n");
    m_dir.write("memodata/42.txt", "A here\r\n");
    m_dir.write("memo.ini",
                Cp932("[EDITOR]\r\nmyeditor\r\n[NUMBER]\r\n42\r\n[TITLE]\r\nテスト帳\r\n"));
    const std::string tag = ".sync-conflict-20261220-165741-XGYWUNU";
    m_dir.write("memodata/memo" + tag + ".csv", initial + date + "\tB there\t42.txt\r\n");
    m_dir.write("memodata/42" + tag + ".txt", "B there\r\n");

    m_program = std::make_unique<Program>(m_dir.path(), m_launcher);
    m_program->StartUpListFirst();
    m_window = &m_program->window();
    m_grid = m_window->findChild<QTableView*>(QStringLiteral("Grid1"));
    ASSERT_NE(m_grid, nullptr);
    // The rows as the log stands, the copies not yet looked at.
    ASSERT_EQ(rows(), kMemos + 2);
    EXPECT_TRUE(m_dir.exists("memodata/42" + tag + ".txt"));
    m_window->show();
    // A click that comes before the look selects no row, so shows no memo.
    const QRect first = m_grid->visualRect(m_grid->model()->index(1, 1));
    QTest::mouseClick(m_grid->viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
    EXPECT_FALSE(m_grid->selectionModel()->hasSelection());

    // The first paint brings the look: the other machine's memo moves to 43.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window));
    ASSERT_TRUE(waitUntil([&] { return rows() == kMemos + 3; }));
    EXPECT_EQ(fileOfRow(kMemos + 1), QStringLiteral("42.txt"));
    EXPECT_EQ(fileOfRow(kMemos + 2), QStringLiteral("43.txt"));
    EXPECT_EQ(m_dir.read("memodata/42.txt"), "A here\r\n");
    EXPECT_EQ(m_dir.read("memodata/43.txt"), "B there\r\n");
    EXPECT_FALSE(m_dir.exists("memodata/42" + tag + ".txt"));

    // Input reaches the list again.
    clickRow(1);
    EXPECT_EQ(fileOfSelected(0), QStringLiteral("2.txt"));
}

} // namespace
} // namespace patapata
