// MAIN's list follows the log when another program (a sync engine, an editor)
// changes it on disk, on real widgets over a program folder.
#include "app/Program.h"
#include "catalogue/commands/Catalogue.h"
#include "catalogue/commands/SettingsCommands.h"
#include "catalogue/grid/MemoGrid.h"
#include "catalogue/sync/SyncMerge.h"
#include "gui/FindWindow.h"
#include "gui/MainWindow.h"
#include "store/MemoStore.h"
#include "support/BoxAnswerer.h"
#include "support/Bytes.h"
#include "support/FakePorts.h"
#include "support/FakeTrash.h"
#include "support/ForwardingFileSystem.h"
#include "support/TestFolder.h"

#include <QAbstractButton>
#include <QAction>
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

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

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
    EXPECT_EQ(fileOfRow(last), QStringLiteral("47.txt"));
    EXPECT_EQ(fileOfRow(last - 1), QStringLiteral("42.txt"));
    EXPECT_EQ(m_dir.read("memodata/42.txt"), "A here\r\n");
    EXPECT_EQ(m_dir.read("memodata/47.txt"), "B there\r\n");
    for (const std::string& name : m_dir.names("memodata"))
        EXPECT_EQ(name.find(".sync-conflict-"), std::string::npos) << name;
    EXPECT_EQ(*m_program->store().ReadSetting(Setting::Number), "47");

    // A settings file saved on both: the caption saved last is shown.
    m_dir.write("memo" + tag + ".ini",
                Cp932("[EDITOR]\r\nother\r\n[NUMBER]\r\n47\r\n[TITLE]\r\n旅の帳\r\n"));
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

    // The first paint brings the look: the other machine's memo moves to 47, a few numbers past the
    // highest.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window));
    ASSERT_TRUE(waitUntil([&] { return rows() == kMemos + 3; }));
    EXPECT_EQ(fileOfRow(kMemos + 1), QStringLiteral("42.txt"));
    EXPECT_EQ(fileOfRow(kMemos + 2), QStringLiteral("47.txt"));
    EXPECT_EQ(m_dir.read("memodata/42.txt"), "A here\r\n");
    EXPECT_EQ(m_dir.read("memodata/47.txt"), "B there\r\n");
    EXPECT_FALSE(m_dir.exists("memodata/42" + tag + ".txt"));

    // Input reaches the list again.
    clickRow(1);
    EXPECT_EQ(fileOfSelected(0), QStringLiteral("2.txt"));
}

// Every read of the log's name: the thread that made it, and whether the file
// it was opened on was past the store's bound (such a read fails, so a
// program that would read it all stops at once). The calls come from several
// threads.
class LogReads : public test::ForwardingFileSystem
{
public:
    explicit LogReads(std::string log) : m_log(std::move(log)) {}

    struct Read
    {
        std::thread::id thread;
        bool huge = false;
    };
    std::vector<Read> reads() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_reads;
    }
    bool sawHuge() const { return m_sawHuge; }

    int open(const std::string& path, int flags, mode_t mode, int& fd) override
    {
        const int e = ForwardingFileSystem::open(path, flags, mode, fd);
        if (e == 0 && path == m_log) {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_open[fd] = false;
        }
        return e;
    }
    int fstat(int fd, struct stat& st) override
    {
        const int e = ForwardingFileSystem::fstat(fd, st);
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (e == 0 && m_open.count(fd) &&
            static_cast<std::uintmax_t>(st.st_size) > MemoStore::LogMaxBytes) {
            m_open[fd] = true;
            m_sawHuge = true;
        }
        return e;
    }
    int stat(const std::string& path, struct stat& st) override
    {
        const int e = ForwardingFileSystem::stat(path, st);
        if (e == 0 && path == m_log &&
            static_cast<std::uintmax_t>(st.st_size) > MemoStore::LogMaxBytes)
            m_sawHuge = true;
        return e;
    }
    int read(int fd, char* to, std::size_t room, std::size_t& got) override
    {
        if (record(fd))
            return EIO;
        return ForwardingFileSystem::read(fd, to, room, got);
    }
    int pread(int fd, char* to, std::size_t room, off_t offset, std::size_t& got) override
    {
        if (record(fd))
            return EIO;
        return ForwardingFileSystem::pread(fd, to, room, offset, got);
    }
    int close(int fd) override
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_open.erase(fd);
        }
        return ForwardingFileSystem::close(fd);
    }

private:
    // Records a read of the log; true when its file is past the bound.
    bool record(int fd)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const auto at = m_open.find(fd);
        if (at == m_open.end())
            return false;
        m_reads.push_back({std::this_thread::get_id(), at->second});
        return at->second;
    }

    std::string m_log;
    mutable std::mutex m_mutex;
    std::map<int, bool> m_open; // descriptors on the log: past the bound?
    std::vector<Read> m_reads;
    std::atomic<bool> m_sawHuge{false};
};

// MAIN over a folder whose reads of the log are counted.
struct CountedWindow
{
    explicit CountedWindow(const test::TestFolder& dir)
        : fs(dir.file("memodata/memo.csv")), store(dir.path(), NativePathStyle, fs),
          settings(store), window(grid, settings), catalogue(store, grid, window, launcher)
    {}
    void start()
    {
        window.setCatalogue(catalogue);
        window.StartUp();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    LogReads fs;
    MemoStore store;
    MemoGrid grid;
    SettingsCommands settings;
    MainWindow window;
    test::FakeLauncher launcher;
    Catalogue catalogue;
};

// A log of 5 GiB (past the store's bound), as a file or a link to one, comes
// while the program runs: the follow refuses it by its size, never reads a
// byte of it, and reads nothing of the log on the window's thread; the next
// log of the usual size is listed.
TEST(LogFollowHugeTest, AHugeLogIsRefusedAsideUnreadAndTheNextOneListed)
{
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link to a huge file" : "a huge file");
        test::TestFolder dir;
        dir.write("memo.ini", "[EDITOR]\r\nvi\r\n[NUMBER]\r\n3\r\n[TITLE]\r\nT\r\n");
        const std::string log = MemoStore::LogHeaderBytes() + "\r\n" + entry(2) + entry(3);
        dir.write("memodata/memo.csv", log);
        dir.write("memodata/2.txt", "memo 2\r\n");
        dir.write("memodata/3.txt", "memo 3\r\n");
        CountedWindow counted(dir);
        LogReads& fs = counted.fs;
        MainWindow& window = counted.window;
        SyncMerge merge(counted.store, dir.file("state"));
        counted.catalogue.setSyncMerge(&merge);
        counted.start();
        auto* list = window.findChild<QTableView*>(QStringLiteral("Grid1"));
        ASSERT_EQ(list->model()->rowCount(), 3);
        const std::size_t readAtStart = fs.reads().size();

        // Sparse: it takes no room on the disk.
        const std::string huge = dir.file(link ? "huge.bin" : "memodata/.huge.tmp");
        {
            std::ofstream out(huge, std::ios::binary);
        }
        ASSERT_EQ(::truncate(huge.c_str(), 5LL << 30), 0);
        if (link) {
            ASSERT_EQ(::symlink("../huge.bin", dir.file("memodata/.huge.tmp").c_str()), 0);
        }
        ASSERT_EQ(std::rename(dir.file("memodata/.huge.tmp").c_str(),
                              dir.file("memodata/memo.csv").c_str()),
                  0);
        ASSERT_TRUE(waitUntil([&] { return fs.sawHuge(); }));
        // Its follow done meanwhile, the next log is listed.
        QTest::qWait(300);
        EXPECT_EQ(list->model()->rowCount(), 3);
        dir.write("memodata/4.txt", "memo 4\r\n");
        dir.write("memodata/.next.tmp", log + entry(4));
        ASSERT_EQ(std::rename(dir.file("memodata/.next.tmp").c_str(),
                              dir.file("memodata/memo.csv").c_str()),
                  0);
        ASSERT_TRUE(waitUntil([&] { return list->model()->rowCount() == 4; }));

        const std::vector<LogReads::Read> reads = fs.reads();
        int onWindowThread = 0;
        int ofTheHugeLog = 0;
        for (std::size_t i = readAtStart; i < reads.size(); ++i) {
            onWindowThread += reads[i].thread == std::this_thread::get_id();
            ofTheHugeLog += reads[i].huge;
        }
        EXPECT_EQ(onWindowThread, 0) << "reads of the log on the window's thread";
        EXPECT_EQ(ofTheHugeLog, 0) << "reads of the huge log";
        EXPECT_GT(reads.size(), readAtStart) << "the next log was read";
    }
}

// The list read again (after a mend, a delete, an undo), and the delete's and
// the undo's rewrites of the log, read the log aside too.
TEST(LogFollowHugeTest, AListReadAgainReadsTheLogAside)
{
    test::TestFolder dir;
    dir.write("memo.ini", "[EDITOR]\r\nvi\r\n[NUMBER]\r\n3\r\n[TITLE]\r\nT\r\n");
    dir.write("memodata/memo.csv", MemoStore::LogHeaderBytes() + "\r\n" + entry(2));
    dir.write("memodata/2.txt", "memo 2\r\n");
    CountedWindow counted(dir);
    LogReads& fs = counted.fs;
    MemoGrid& grid = counted.grid;
    MainWindow& window = counted.window;
    test::FakeTrash trash;
    dir.makeFolder("trash");
    trash.folder = dir.file("trash");
    counted.catalogue.setTrash(&trash);
    counted.start();
    dir.write("memodata/3.txt", "memo 3\r\n");
    dir.write("memodata/memo.csv", MemoStore::LogHeaderBytes() + "\r\n" + entry(2) + entry(3));
    std::size_t before = fs.reads().size();
    ASSERT_TRUE(counted.catalogue.ReloadMemoList());
    EXPECT_EQ(grid.Rows(), 3);
    auto readAside = [&](const char* what) {
        const std::vector<LogReads::Read> reads = fs.reads();
        EXPECT_GT(reads.size(), before) << what;
        for (std::size_t i = before; i < reads.size(); ++i)
            EXPECT_NE(reads[i].thread, std::this_thread::get_id())
                << what << ": a read on the window's thread";
        before = reads.size();
    };
    readAside("read again");

    // A delete of the last row rewrites the log aside too, and an undo puts it back so.
    auto* list = window.findChild<QTableView*>(QStringLiteral("Grid1"));
    list->selectRow(2);
    {
        test::BoxAnswerer answerer(QMessageBox::Ok);
        window.findChild<QPushButton*>(QStringLiteral("Command7"))->click();
    }
    EXPECT_EQ(grid.Rows(), 2);
    readAside("the delete");
    window.findChild<QAction*>(QStringLiteral("Undo"))->trigger();
    EXPECT_EQ(grid.Rows(), 3);
    readAside("the undo");
}

} // namespace
} // namespace patapata
