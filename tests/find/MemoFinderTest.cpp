#include "find/MemoFinder.h"

#include "catalogue/commands/CatalogueCheck.h"
#include "catalogue/grid/MemoGrid.h"
#include "find/TextCache.h"
#include "store/MemoStore.h"
#include "store/os/FolderEvents.h"
#include "support/FakeFolderEvents.h"
#include "support/ForwardingFileSystem.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace patapata {

// Found by GoogleTest through the argument's namespace.
inline void PrintTo(const FindHit& hit, std::ostream* out)
{
    *out << "{row " << hit.row << ", line " << hit.line << ", \"" << hit.text << "\""
         << (hit.lined ? "" : ", not lined") << "}";
}

namespace {

using test::Cp932;

// Every update the finder sends, as it sends them.
class Recorder
{
public:
    MemoFinder::Listener listener()
    {
        return [this](FindUpdate&& update) {
            std::lock_guard lock(m_mutex);
            m_updates.push_back(std::move(update));
        };
    }
    std::vector<FindUpdate> updatesOf(std::uint64_t search)
    {
        std::lock_guard lock(m_mutex);
        std::vector<FindUpdate> out;
        for (const FindUpdate& u : m_updates)
            if (u.search == search)
                out.push_back(u);
        return out;
    }
    // The hits of a finished search, all its updates joined.
    std::vector<FindHit> hitsOf(std::uint64_t search)
    {
        std::vector<FindHit> hits;
        const std::vector<FindUpdate> updates = updatesOf(search);
        EXPECT_FALSE(updates.empty());
        EXPECT_TRUE(!updates.empty() && updates.back().finished);
        for (const FindUpdate& u : updates)
            hits.insert(hits.end(), u.hits.begin(), u.hits.end());
        return hits;
    }

private:
    std::mutex m_mutex;
    std::vector<FindUpdate> m_updates;
};

// A catalogue of a few memos, CP932 and UTF-8, and a finder over it.
class MemoFinderTest : public ::testing::Test
{
protected:
    MemoFinderTest() : store(folder.store()), finder(store, recorder.listener(), 3)
    {
        folder.makeFolder("memodata");
        grid.AddItem(MemoStore::LogHeaderBytes());
        add("26/12/01\t買い物ﾒﾓ\t2.txt", Cp932("買い物メモ\r\nたまご\r\nぎゅうにゅう\r\n"));
        add("26/12/02\t会議\t3.txt", "会議\nＡＢＣ社の件\r\nパスワード変更\n");
        add("26/12/03\tRecipe\t4.txt", "\xEF\xBB\xBFRecipe\ncurry ｶﾚｰ\n");
        grid.AddItem("");
        add("26/12/04\t名前だけ\t../2.txt", "");
        grid.RemoveRow(0);
        grid.RemoveRow(0);
    }

    void add(const char* line, const std::string& memo)
    {
        const std::string bytes = Cp932(line);
        grid.AddItem(bytes);
        const std::string name = bytes.substr(bytes.rfind('\t') + 1);
        if (IsPlainFileName(name))
            folder.write("memodata/" + name, memo);
    }

    std::vector<FindHit> find(const std::string& query, bool inText = true)
    {
        const std::uint64_t id = finder.search(FindRowsOf(grid), query, inText);
        finder.waitIdle();
        return recorder.hitsOf(id);
    }

    test::TestFolder folder;
    MemoStore store;
    MemoGrid grid;
    Recorder recorder;
    MemoFinder finder;
};

TEST_F(MemoFinderTest, FindsTitleFileNameAndTextFolded)
{
    struct Case
    {
        const char* query;
        bool inText;
        std::vector<FindHit> hits;
    };
    const Case cases[] = {
        {"ﾒﾓ", true, {{1, -1, ""}}},                      // the title; its text says nothing more
        {"タマゴ", true, {{1, 1, "たまご"}}},             // CP932 memo text, hiragana as katakana
        {"abc社", true, {{2, 1, "ＡＢＣ社の件"}}},        // UTF-8 memo text, full-width letters
        {"ぱすわーど", true, {{2, 2, "パスワード変更"}}}, // the line after a CR LF
        {"3.TXT", true, {{2, -1, ""}}},                   // the file name
        {"txt", true, {{1, -1, ""}, {2, -1, ""}, {3, -1, ""}, {5, -1, ""}}},
        {"会議　ABC", true, {{2, 1, "ＡＢＣ社の件"}}}, // words in title and text together
        {"ｶﾚｰ curry", true, {{3, 1, "curry ｶﾚｰ"}}},
        {"recipe", true, {{3, -1, ""}}}, // a BOM does not hide the first line
        {"たまご ぱすわーど", true, {}}, // every word in one row
        {"タマゴ", false, {}},           // memo text not asked for
        {"ﾒﾓ", false, {{1, -1, ""}}},
        {"26/12", true, {}},               // the date is not searched
        {"作成日", true, {}},              // nor the header
        {"名前だけ", true, {{5, -1, ""}}}, // a row whose name is no memo's, by its title
        {"   ", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(find(c.query, c.inText), c.hits);
    }
}

TEST_F(MemoFinderTest, HitLineIsShownAsTheMemoHoldsIt)
{
    // Read fresh, then from the held text: the line is the preview's either way.
    folder.write("memodata/4.txt", "\xEF\xBB\xBFレシピ本\r\n材料\r\n");
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(find("れしぴ"), (std::vector<FindHit>{{3, 0, "レシピ本"}}));
        EXPECT_EQ(find("ぎゅうにゅう"), (std::vector<FindHit>{{1, 2, "ぎゅうにゅう"}}));
    }
    // A line far down a long memo, held: read again past the first head.
    std::string far;
    for (int l = 0; l < 40000; ++l)
        far += "x\r\n";
    folder.write("memodata/4.txt", Cp932(far + "遠い行\r\n"));
    for (int pass = 0; pass < 2; ++pass)
        EXPECT_EQ(find("遠い行"), (std::vector<FindHit>{{3, 40000, "遠い行"}}));
    // A line longer than a results row can show is kept to its head.
    folder.write("memodata/4.txt", "長い行" + std::string(100000, 'y') + "\n");
    const std::vector<FindHit> hits = find("長い行");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].text.substr(0, 9), "長い行");
    EXPECT_EQ(hits[0].text.size(), 9u + 397u);
}

// Many hits of memos held: the first come with their lines, the rest with
// their line numbers, whose lines hitLine() gives as the first are given.
TEST(MemoFinderManyTest, HitsPastTheFirstCarryTheirLineForHitLine)
{
    test::TestFolder folder;
    folder.makeFolder("memodata");
    MemoStore store(folder.store());
    MemoGrid grid;
    grid.AddItem(MemoStore::LogHeaderBytes());
    constexpr int kMemos = 3 * kFindLinedHits;
    std::vector<std::string> names;
    for (int n = 2; n < kMemos + 2; ++n) {
        const std::string name = std::to_string(n) + ".txt";
        names.push_back(name);
        grid.AddItem("26/12/01\tt\t" + name);
        // CP932, UTF-8 with and without a BOM; the words a few lines down.
        std::string memo;
        for (int l = 0; l < n % 4; ++l)
            memo += "x\r\n";
        memo += "最初の語 " + name + "\r\n次の語 " + name + "\r\n";
        folder.write("memodata/" + name, n % 3 == 0   ? Cp932(memo)
                                         : n % 3 == 1 ? "\xEF\xBB\xBF" + memo
                                                      : memo);
    }
    grid.RemoveRow(0);
    grid.RemoveRow(0);
    Recorder recorder;
    MemoFinder finder(store, recorder.listener(), 4);
    const auto rows = FindRowsOf(grid);

    struct Case
    {
        const char* query;
        const char* line; // the line's words before the file name
        int below;        // its line below the last x
    };
    // The first reads every memo; the second finds them held, its lines not kept.
    const Case cases[] = {{"最初の語", "最初の語 ", 0}, {"次の語", "次の語 ", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const std::uint64_t id = finder.search(rows, c.query, true);
        finder.waitIdle();
        const std::vector<FindHit> hits = recorder.hitsOf(id);
        ASSERT_EQ(hits.size(), names.size());
        for (std::size_t h = 0; h < hits.size(); ++h) {
            const int n = static_cast<int>(h) + 2;
            const std::string expected = c.line + names[h];
            EXPECT_EQ(hits[h].row, static_cast<int>(h) + 1);
            EXPECT_EQ(hits[h].line, n % 4 + c.below);
            if (h < static_cast<std::size_t>(kFindLinedHits)) {
                EXPECT_TRUE(hits[h].lined) << h;
            }
            EXPECT_EQ(hits[h].text, hits[h].lined ? expected : "") << h;
            EXPECT_EQ(finder.hitLine(names[h], hits[h].line), expected) << h;
        }
        if (c.below == 1) {
            EXPECT_FALSE(hits.back().lined);
        }
    }
    // A memo gone, a line past its end, a name that is no memo's: no line.
    ASSERT_EQ(std::remove(folder.file("memodata/2.txt").c_str()), 0);
    EXPECT_EQ(finder.hitLine("2.txt", 2), "");
    EXPECT_EQ(finder.hitLine("3.txt", 9), "");
    EXPECT_EQ(finder.hitLine("../3.txt", 3), "");
    EXPECT_EQ(finder.hitLine("", 0), "");
}

TEST_F(MemoFinderTest, LinesAreCountedBeforeFoldingRemovesACharacter)
{
    // A lone CR, then a character folding removes, then an LF: two line ends.
    for (const char* invisible : {"\xEF\xBB\xBF", "\xE2\x80\x8B", "\xC2\xAD"}) {
        SCOPED_TRACE(invisible);
        folder.write("memodata/4.txt",
                     std::string("一行目\r") + invisible + "\n三行目の語\r\n四行目\n");
        EXPECT_EQ(find("三行目の語"), (std::vector<FindHit>{{3, 2, "三行目の語"}}));
        EXPECT_EQ(find("四行目"), (std::vector<FindHit>{{3, 3, "四行目"}}));
    }
}

TEST_F(MemoFinderTest, ChangedMemoIsReadAgainAndTextFollowsItsRow)
{
    EXPECT_EQ(find("新しい行"), std::vector<FindHit>{});
    EXPECT_EQ(finder.heldMemos(), 3u);
    // An editor saving by rename: a new file under the old name.
    folder.write("memodata/3.tmp", "会議\n新しい行\n");
    ASSERT_EQ(
        std::rename(folder.file("memodata/3.tmp").c_str(), folder.file("memodata/3.txt").c_str()),
        0);
    EXPECT_EQ(find("新しい行"), (std::vector<FindHit>{{2, 1, "新しい行"}}));
    EXPECT_EQ(find("ＡＢＣ社"), std::vector<FindHit>{});

    // Rows move after a delete; a row's memo text goes with its name.
    grid.RemoveRow(1);
    EXPECT_EQ(find("新しい行"), (std::vector<FindHit>{{1, 1, "新しい行"}}));
    EXPECT_EQ(finder.heldMemos(), 2u);

    // A memo gone from disk matches by its title only.
    folder.remove("memodata/3.txt");
    EXPECT_EQ(find("新しい行"), std::vector<FindHit>{});
    EXPECT_EQ(find("会議"), (std::vector<FindHit>{{1, -1, ""}}));
}

TEST_F(MemoFinderTest, ReadsTheFirstMebibyteOfAMemo)
{
    std::string big = "先頭語\n" + std::string(kFindTextBytes, 'x') + "\n末尾語\n";
    folder.write("memodata/4.txt", big);
    EXPECT_EQ(find("先頭語"), (std::vector<FindHit>{{3, 0, "先頭語"}}));
    EXPECT_EQ(find("末尾語"), std::vector<FindHit>{});
}

TEST_F(MemoFinderTest, ACheckMendingMeanwhileLeavesTheFirstTextSearchAsItIs)
{
    // The first text search makes its watch of the data folder on a worker
    // thread, while 直す on this one writes the log through the same store.
    const std::string lfLog = MemoStore::LogHeaderBytes() + "\n" +
                              Cp932("26/12/01\t買い物ﾒﾓ\t2.txt\n26/12/02\t会議\t3.txt\n") +
                              "26/12/03\tRecipe\t4.txt\n";
    folder.write("memodata/memo.csv", lfLog);
    CatalogueCheck check(store);
    const CheckReport report = check.Run();
    const auto lineEnds =
        std::find_if(report.findings.begin(), report.findings.end(),
                     [](const CheckFinding& f) { return f.kind == CheckFinding::Kind::LineEnds; });
    ASSERT_NE(lineEnds, report.findings.end());

    const std::uint64_t id = finder.search(FindRowsOf(grid), "たまご", true);
    const auto place = static_cast<std::size_t>(lineEnds - report.findings.begin());
    EXPECT_EQ(check.Mend(report, {place}).results.at(0).outcome, MendResult::Outcome::Mended);
    finder.waitIdle();
    EXPECT_EQ(recorder.hitsOf(id), (std::vector<FindHit>{{1, 1, "たまご"}}));
    std::string crLfLog = lfLog;
    for (std::size_t at = 0; (at = crLfLog.find('\n', at)) != std::string::npos; at += 2)
        crLfLog.insert(at, "\r");
    EXPECT_EQ(folder.read("memodata/memo.csv"), crLfLog);
}

// The real file system, with a clock that does not move (every memo keeps the
// times it showed first) and a gate that can hold the reads of memos.
class StillFileSystem final : public FileSystem
{
public:
    explicit StillFileSystem(bool coarse) : m_coarse(coarse) {}

    // From now on each open of a memo waits until open() is called; entered
    // says when the first one waits.
    void close() { setGate(true); }
    void open() { setGate(false); }
    bool waitEntered()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_entered; });
    }
    int memoOpens() const { return m_opens.load(); }

    int open(const std::string& path, int flags, mode_t mode, int& fd) override
    {
        if (path.size() > 4 && path.compare(path.size() - 4, 4, ".txt") == 0) {
            ++m_opens;
            std::unique_lock lock(m_mutex);
            if (m_gate) {
                m_entered = true;
                m_changed.notify_all();
                m_changed.wait(lock, [&] { return !m_gate; });
            }
        }
        return real().open(path, flags, mode, fd);
    }
    int read(int fd, char* to, std::size_t room, std::size_t& got) override
    {
        return real().read(fd, to, room, got);
    }
    int pread(int fd, char* to, std::size_t room, off_t offset, std::size_t& got) override
    {
        return real().pread(fd, to, room, offset, got);
    }
    int write(int fd, const char* from, std::size_t size, std::size_t& written) override
    {
        return real().write(fd, from, size, written);
    }
    int fsync(int fd) override { return real().fsync(fd); }
    int close(int fd) override { return real().close(fd); }
    int fstat(int fd, struct stat& st) override { return still(real().fstat(fd, st), st); }
    int ftruncate(int fd, off_t length) override { return real().ftruncate(fd, length); }
    int flock(int fd, int operation) override { return real().flock(fd, operation); }
    int stat(const std::string& path, struct stat& st) override
    {
        return still(real().stat(path, st), st);
    }
    int lstat(const std::string& path, struct stat& st) override
    {
        return still(real().lstat(path, st), st);
    }
    int chmod(const std::string& path, mode_t mode) override { return real().chmod(path, mode); }
    int touchNow(const std::string& path) override { return real().touchNow(path); }
    int truncate(const std::string& path, off_t length) override
    {
        return real().truncate(path, length);
    }
    int rename(const std::string& from, const std::string& to) override
    {
        return real().rename(from, to);
    }
    int renameNoReplace(const std::string& from, const std::string& to) override
    {
        return real().renameNoReplace(from, to);
    }
    int renameExchange(const std::string& from, const std::string& to) override
    {
        return real().renameExchange(from, to);
    }
    int link(const std::string& from, const std::string& to) override
    {
        return real().link(from, to);
    }
    int unlink(const std::string& path) override { return real().unlink(path); }
    int mkdir(const std::string& path, mode_t mode) override { return real().mkdir(path, mode); }
    int rmdir(const std::string& path) override { return real().rmdir(path); }
    int readlink(const std::string& path, std::string& target) override
    {
        return real().readlink(path, target);
    }
    int listFolder(const std::string& path, std::vector<std::string>& names) override
    {
        return real().listFolder(path, names);
    }
    int realpath(const std::string& path, std::string& resolved) override
    {
        return real().realpath(path, resolved);
    }

private:
    static FileSystem& real() { return FileSystem::Real(); }
    void setGate(bool gate)
    {
        std::lock_guard lock(m_mutex);
        m_gate = gate;
        m_entered = false;
        m_changed.notify_all();
    }
    // A coarse clock shows whole seconds long past; a fine one stopped at about
    // now (a minute ahead, so however slowly the test runs it is still now).
    int still(int result, struct stat& st) const
    {
        if (result == 0) {
            if (m_coarse)
                st.st_mtim = st.st_ctim = timespec{1700000000, 0};
            else
                st.st_mtim = st.st_ctim = m_now;
        }
        return result;
    }

    const bool m_coarse;
    const timespec m_now = [] {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        now.tv_sec += 60;
        return now;
    }();
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_gate = false;
    bool m_entered = false;
    std::atomic<int> m_opens{0};
};

TEST(MemoFinderOrderTest, UpdatesOfManyThreadsComeInListOrder)
{
    test::TestFolder folder;
    folder.makeFolder("memodata");
    StillFileSystem fs(false);
    MemoStore store(folder.path(), PathStyle::Posix, fs);
    MemoGrid grid;
    grid.AddItem(MemoStore::LogHeaderBytes());
    for (int n = 2; n < 1000; ++n) {
        const std::string name = std::to_string(n) + ".txt";
        grid.AddItem("26/12/01\t" + Cp932("ﾒﾓ") + "\t" + name);
        // Every third memo holds the word, on a line of its own number.
        std::string memo;
        for (int l = 0; l < n % 7; ++l)
            memo += "line\r\n";
        if (n % 3 == 0)
            memo += Cp932("探す語\r\n");
        folder.write("memodata/" + name, memo);
    }
    grid.RemoveRow(0);
    grid.RemoveRow(0);
    std::vector<FindHit> expected;
    for (int r = 1; r < grid.Rows(); ++r) {
        const int n = r + 1;
        if (n % 3 == 0)
            expected.push_back({r, n % 7, "探す語"});
    }

    Recorder recorder;
    MemoFinder finder(store, recorder.listener(), 6);
    // The first search is cancelled by the second, which alone finishes: the
    // first is held at its first memo until the second has been asked for, so
    // it cannot finish before, however fast the machine.
    fs.close();
    const std::uint64_t first = finder.search(FindRowsOf(grid), "line", true);
    ASSERT_TRUE(fs.waitEntered());
    std::thread opener([&] {
        // Opened from aside in case asking for the second waits for the first.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        fs.open();
    });
    const std::uint64_t second = finder.search(FindRowsOf(grid), "探す語", true);
    opener.join();
    finder.waitIdle();
    const std::vector<FindUpdate> cancelled = recorder.updatesOf(first);
    EXPECT_TRUE(cancelled.empty() || !cancelled.back().finished);
    const std::vector<FindUpdate> updates = recorder.updatesOf(second);
    ASSERT_FALSE(updates.empty());
    int checked = 0;
    for (const FindUpdate& u : updates) {
        EXPECT_GE(u.checked, checked);
        EXPECT_EQ(u.total, grid.Rows());
        checked = u.checked;
    }
    EXPECT_EQ(checked, grid.Rows());
    EXPECT_EQ(recorder.hitsOf(second), expected);
}

// A catalogue of many small memos, "word" in every third.
struct ManyMemos
{
    explicit ManyMemos(int memos, FileSystem& fs = FileSystem::Real())
        : store(folder.path(), PathStyle::Posix, fs)
    {
        folder.makeFolder("memodata");
        grid.AddItem(MemoStore::LogHeaderBytes());
        for (int n = 2; n < memos + 2; ++n) {
            const std::string name = std::to_string(n) + ".txt";
            grid.AddItem("26/12/01\t" + Cp932("ﾒﾓ") + "\t" + name);
            folder.write("memodata/" + name, n % 3 == 0 ? "head\nword " + name + "\n" : "head\n");
        }
        grid.RemoveRow(0);
        grid.RemoveRow(0);
    }
    std::size_t expectedHits() const { return static_cast<std::size_t>(grid.Rows() + 1) / 3; }

    test::TestFolder folder;
    MemoStore store;
    MemoGrid grid;
};

TEST(MemoFinderCacheTest, SameSizeEditsAreSeenWhereTheClockDoesNotMove)
{
    for (const bool coarse : {true, false}) {
        SCOPED_TRACE(coarse ? "coarse clock" : "fine clock, stopped");
        StillFileSystem fs(coarse);
        ManyMemos memos(3, fs);
        Recorder recorder;
        MemoFinder finder(memos.store, recorder.listener(), 2);
        auto find = [&](const char* query) {
            const std::uint64_t id = finder.search(FindRowsOf(memos.grid), query, true);
            finder.waitIdle();
            return recorder.hitsOf(id);
        };
        // Edits of the same size, in place: size, times and inode all stay.
        for (const char* text : {"alpha\n", "gamma\n", "delta\n"}) {
            SCOPED_TRACE(text);
            memos.folder.write("memodata/2.txt", text);
            EXPECT_EQ(find(text), (std::vector<FindHit>{{1, 0, std::string(text, 5)}}));
            EXPECT_EQ(finder.heldMemos(), 3u);
        }
    }
}

TEST(MemoFinderCacheTest, HeldTextStaysWithinItsBudgetAndIsGivenBack)
{
    ManyMemos memos(300);
    Recorder recorder;
    MemoFinder::Options options;
    options.threads = 3;
    options.heldBudget = 2000; // about a hundred of these memos
    MemoFinder finder(memos.store, options);
    finder.setListener(recorder.listener());
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        const std::uint64_t id = finder.search(FindRowsOf(memos.grid), "word", true);
        finder.waitIdle();
        EXPECT_EQ(recorder.hitsOf(id).size(), memos.expectedHits());
        EXPECT_GT(finder.heldMemos(), 0u);
        EXPECT_LT(finder.heldMemos(), 300u);
    }
    finder.releaseHeld();
    finder.waitIdle();
    EXPECT_EQ(finder.heldMemos(), 0u);
    // Read again when asked.
    const std::uint64_t id = finder.search(FindRowsOf(memos.grid), "word", true);
    finder.waitIdle();
    EXPECT_EQ(recorder.hitsOf(id).size(), memos.expectedHits());
}

TEST(MemoFinderQueryTest, LongQueriesAreCut)
{
    std::string words;
    for (int w = 0; w < 300; ++w)
        words += "w" + std::to_string(w) + (w % 2 ? " " : "\xE3\x80\x80");
    std::string kept256;
    for (int w = 0; w < 256; ++w)
        kept256 += "w" + std::to_string(w) + (w % 2 ? " " : "\xE3\x80\x80");
    std::string long5000;
    for (int c = 0; c < 5000; ++c)
        long5000 += "あ";
    std::string kept4096;
    for (int c = 0; c < 4096; ++c)
        kept4096 += "あ";
    const struct
    {
        std::string query;
        std::string kept;
        bool cut;
    } cases[] = {
        {"", "", false},        {"a b", "a b", false},       {kept256, kept256, false},
        {words, kept256, true}, {kept4096, kept4096, false}, {long5000, kept4096, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query.substr(0, 20));
        std::string query = c.query;
        EXPECT_EQ(CutFindQuery(query), c.cut);
        EXPECT_EQ(query, c.kept);
    }

    // The search says it was cut, and finds what the kept words find.
    ManyMemos memos(30);
    Recorder recorder;
    MemoFinder finder(memos.store, recorder.listener(), 2);
    std::string query = "word";
    for (int w = 0; w < 300; ++w)
        query += " txt";
    const std::uint64_t id = finder.search(FindRowsOf(memos.grid), query, true);
    finder.waitIdle();
    EXPECT_EQ(recorder.hitsOf(id).size(), memos.expectedHits());
    for (const FindUpdate& u : recorder.updatesOf(id))
        EXPECT_TRUE(u.queryCut);
}

TEST(MemoFinderStopTest, CancelAndDestructionStopTheReadsAtOnce)
{
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "cancelled");
        StillFileSystem fs(false);
        ManyMemos memos(600, fs);
        Recorder recorder;
        auto finder = std::make_unique<MemoFinder>(memos.store, recorder.listener(), 3);
        fs.close();
        finder->search(FindRowsOf(memos.grid), "word", true);
        ASSERT_TRUE(fs.waitEntered());
        int opensThen = 0;
        std::thread opener([&] {
            // Let the others run into the gate too, then open it.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            opensThen = fs.memoOpens();
            fs.open();
        });
        if (destroy) {
            finder.reset();
        } else {
            finder->cancel();
            finder->waitIdle();
        }
        opener.join();
        // Each thread finishes the memo it was reading (a print and a read), no more.
        EXPECT_LE(fs.memoOpens() - opensThen, 2 * 3);
        EXPECT_LT(fs.memoOpens(), 600);
    }
}

TEST(MemoFinderStopTest, NothingOfASearchArrivesAfterCancelReturns)
{
    ManyMemos memos(400);
    std::atomic<std::uint64_t> silenced{0}; // searches up to this one were cancelled
    std::atomic<int> late{0};
    MemoFinder finder(
        memos.store,
        [&](FindUpdate&& update) {
            if (update.search <= silenced.load())
                ++late;
        },
        4);
    const auto rows = FindRowsOf(memos.grid);
    for (int round = 0; round < 200; ++round) {
        const std::uint64_t id = finder.search(rows, round % 2 ? "word" : "head", true);
        if (round % 3)
            std::this_thread::sleep_for(std::chrono::microseconds(50 * (round % 7)));
        finder.cancel();
        silenced = id;
        if (round % 10 == 0)
            finder.releaseHeld(); // reads again, slowly
    }
    finder.waitIdle();
    EXPECT_EQ(late.load(), 0);
}

TEST(MemoFinderStopTest, ThreadsThatCannotStartAreDoneWithout)
{
    for (const int startable : {0, 1, 2}) {
        SCOPED_TRACE(startable);
        ManyMemos memos(200);
        Recorder recorder;
        std::atomic<int> started{0};
        MemoFinder::Options options;
        options.threads = 4;
        options.startThread = [&](std::function<void()> run) {
            if (started.load() >= startable)
                throw std::system_error(EAGAIN, std::generic_category(), "pthread_create");
            ++started;
            return std::thread(std::move(run));
        };
        MemoFinder finder(memos.store, options);
        finder.setListener(recorder.listener());
        for (const char* query : {"word", "ﾒﾓ"}) {
            const std::uint64_t id = finder.search(FindRowsOf(memos.grid), query, true);
            finder.waitIdle();
            EXPECT_EQ(recorder.hitsOf(id).size(),
                      query[0] == 'w' ? memos.expectedHits()
                                      : static_cast<std::size_t>(memos.grid.Rows() - 1));
        }
    }
}

// Counts the looks at memo files' stamps (stat and lstat): a search of held
// memos the watch vouches for makes none.
class LookCountingFileSystem final : public test::ForwardingFileSystem
{
public:
    int stat(const std::string& path, struct stat& st) override
    {
        count(path);
        return ForwardingFileSystem::stat(path, st);
    }
    int lstat(const std::string& path, struct stat& st) override
    {
        count(path);
        return ForwardingFileSystem::lstat(path, st);
    }
    // The looks since the last call.
    int looks() { return m_looks.exchange(0); }

private:
    void count(const std::string& path)
    {
        if (path.size() > 4 && path.compare(path.size() - 4, 4, ".txt") == 0)
            ++m_looks;
    }
    std::atomic<int> m_looks{0};
};

// Writes a file over its old bytes, as an editor saving in place does (the
// file keeps its inode and every name it has).
void writeInPlace(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

struct WatchedFinder
{
    explicit WatchedFinder(ManyMemos& memos) : memos(memos)
    {
        MemoFinder::Options options;
        options.threads = 3;
        options.makeWatch = [state = state] {
            return std::make_unique<test::FakeFolderEvents>(state);
        };
        finder = std::make_unique<MemoFinder>(memos.store, options);
        finder->setListener(recorder.listener());
    }
    std::vector<FindHit> find(const char* query)
    {
        const std::uint64_t id = finder->search(FindRowsOf(memos.grid), query, true);
        finder->waitIdle();
        return recorder.hitsOf(id);
    }

    ManyMemos& memos;
    std::shared_ptr<test::FakeFolderEvents::State> state =
        std::make_shared<test::FakeFolderEvents::State>();
    Recorder recorder;
    std::unique_ptr<MemoFinder> finder;
};

TEST(MemoFinderWatchTest, HeldMemosTheWatchVouchesForAreNotLookedAtAgain)
{
    LookCountingFileSystem fs;
    ManyMemos memos(30, fs);
    WatchedFinder watched(memos);

    EXPECT_EQ(watched.find("word").size(), memos.expectedHits());
    EXPECT_EQ(watched.state->watches, 1);
    EXPECT_EQ(watched.state->folder, memos.store.DataFolderPath);
    fs.looks(); // the first reads take their stamps as they open the memos
    for (const char* query : {"word", "head", "absent"}) {
        SCOPED_TRACE(query);
        watched.find(query);
        EXPECT_EQ(fs.looks(), 0);
    }
    EXPECT_EQ(watched.find("word").size(), memos.expectedHits());

    // An edit the watch tells of: that memo alone is looked at, and read again.
    writeInPlace(memos.folder.file("memodata/2.txt"), "head\nnews\n");
    watched.state->tell({{"2.txt", "unlisted.txt"}, false});
    EXPECT_EQ(watched.find("news"), (std::vector<FindHit>{{1, 1, "news"}}));
    EXPECT_EQ(fs.looks(), 1);

    // Events lost: every memo is looked at again, and watched anew.
    writeInPlace(memos.folder.file("memodata/4.txt"), "head\nnews\n");
    watched.state->tell({{}, true});
    EXPECT_EQ(watched.find("news"), (std::vector<FindHit>{{1, 1, "news"}, {3, 1, "news"}}));
    EXPECT_EQ(fs.looks(), 30);
    EXPECT_EQ(watched.state->watches, 2);
}

TEST(MemoFinderWatchTest, MemosTheWatchCannotSeeAreLookedAtInEverySearch)
{
    ManyMemos memos(4);
    // 2.txt a symbolic link to a file elsewhere, 3.txt a second name of one:
    // edits through those other names make no event in memodata.
    memos.folder.write("elsewhere/a.txt", "head\n");
    memos.folder.write("elsewhere/b.txt", "head\nword\n");
    memos.folder.remove("memodata/2.txt");
    memos.folder.remove("memodata/3.txt");
    ASSERT_EQ(::symlink(memos.folder.file("elsewhere/a.txt").c_str(),
                        memos.folder.file("memodata/2.txt").c_str()),
              0);
    ASSERT_EQ(::link(memos.folder.file("elsewhere/b.txt").c_str(),
                     memos.folder.file("memodata/3.txt").c_str()),
              0);
    WatchedFinder watched(memos);
    EXPECT_EQ(watched.find("word").size(), 1u); // 3.txt
    EXPECT_EQ(watched.find("word").size(), 1u);

    writeInPlace(memos.folder.file("elsewhere/a.txt"), "head\nnews a\n");
    writeInPlace(memos.folder.file("elsewhere/b.txt"), "head\nnews b\n");
    EXPECT_EQ(watched.find("news"), (std::vector<FindHit>{{1, 1, "news a"}, {2, 1, "news b"}}));
}

// The changed-memo cases through the kernel's watch, on a disk whose clock
// does not move: every edit reaches the next search.
TEST(MemoFinderWatchTest, EditsReachTheNextSearchThroughTheWatchWhereTheClockDoesNotMove)
{
    for (const bool coarse : {true, false}) {
        SCOPED_TRACE(coarse ? "coarse clock" : "fine clock, stopped");
        StillFileSystem fs(coarse);
        ManyMemos memos(3, fs);
        Recorder recorder;
        MemoFinder::Options options;
        options.threads = 2;
        options.makeWatch = [] { return FolderEvents::MakeReal(); };
        MemoFinder finder(memos.store, options);
        finder.setListener(recorder.listener());
        auto find = [&](const char* query) {
            const std::uint64_t id = finder.search(FindRowsOf(memos.grid), query, true);
            finder.waitIdle();
            return recorder.hitsOf(id);
        };
        const std::string memo = memos.folder.file("memodata/2.txt");
        EXPECT_EQ(find("word").size(), memos.expectedHits());

        // Saved by rename, the same size as before.
        memos.folder.write("memodata/2.tmp", "alfa\n");
        ASSERT_EQ(std::rename(memos.folder.file("memodata/2.tmp").c_str(), memo.c_str()), 0);
        EXPECT_EQ(find("alfa"), (std::vector<FindHit>{{1, 0, "alfa"}}));
        // Saved in place, the same size again.
        writeInPlace(memo, "beta\n");
        EXPECT_EQ(find("beta"), (std::vector<FindHit>{{1, 0, "beta"}}));
        EXPECT_EQ(find("alfa"), std::vector<FindHit>{});
        // Deleted, then made anew.
        memos.folder.remove("memodata/2.txt");
        EXPECT_EQ(find("beta"), std::vector<FindHit>{});
        memos.folder.write("memodata/2.txt", "gama\n");
        EXPECT_EQ(find("gama"), (std::vector<FindHit>{{1, 0, "gama"}}));
        // The folder removed and made again.
        memos.folder.remove("memodata");
        EXPECT_EQ(find("gama"), std::vector<FindHit>{});
        memos.folder.write("memodata/2.txt", "delt\n");
        EXPECT_EQ(find("delt"), (std::vector<FindHit>{{1, 0, "delt"}}));
        memos.folder.write("memodata/3.txt", "delt\n");
        EXPECT_EQ(find("delt"), (std::vector<FindHit>{{1, 0, "delt"}, {2, 0, "delt"}}));
    }
}

// Memos last changed an hour ago, as most are when a run starts (every time
// an hour back, so no stamp is too recent to trust); counts the opens of memo
// files: a search the cache answers opens none.
class OldMemosFileSystem final : public test::ForwardingFileSystem
{
public:
    int open(const std::string& path, int flags, mode_t mode, int& fd) override
    {
        if (path.size() > 4 && path.compare(path.size() - 4, 4, ".txt") == 0)
            ++m_opens;
        return ForwardingFileSystem::open(path, flags, mode, fd);
    }
    int fstat(int fd, struct stat& st) override
    {
        return aged(ForwardingFileSystem::fstat(fd, st), st);
    }
    int stat(const std::string& path, struct stat& st) override
    {
        return aged(ForwardingFileSystem::stat(path, st), st);
    }
    int lstat(const std::string& path, struct stat& st) override
    {
        return aged(ForwardingFileSystem::lstat(path, st), st);
    }
    // The opens since the last call.
    int opens() { return m_opens.exchange(0); }

private:
    static int aged(int result, struct stat& st)
    {
        st.st_mtim.tv_sec -= 3600;
        st.st_ctim.tv_sec -= 3600;
        return result;
    }
    std::atomic<int> m_opens{0};
};

// One run of the program's finder over memos, keeping its cache of memo
// text under cacheHome; the run ends (and its cache is written) when this goes.
struct ProgramRun
{
    ProgramRun(ManyMemos& memos, const std::string& cacheHome) : memos(memos)
    {
        MemoFinder::Options options;
        options.threads = 3;
        options.makeWatch = [] { return FolderEvents::MakeReal(); };
        options.makeCache = [&memos, cacheHome] {
            return std::make_unique<TextCache>(cacheHome, memos.store.DataFolderPath,
                                               memos.store.fileSystem());
        };
        finder = std::make_unique<MemoFinder>(memos.store, options);
        finder->setListener(recorder.listener());
    }
    std::vector<FindHit> find(const char* query)
    {
        const std::uint64_t id = finder->search(FindRowsOf(memos.grid), query, true);
        finder->waitKept();
        return recorder.hitsOf(id);
    }

    ManyMemos& memos;
    Recorder recorder;
    std::unique_ptr<MemoFinder> finder;
};

// The memo's bytes replaced by others of the same size, its times put back as
// they were: only the change time (which no program can set) moves.
void editKeepingSizeAndTimes(const std::string& path, const std::string& bytes, bool byRename)
{
    struct stat before;
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const std::string written = byRename ? path + ".new" : path;
    writeInPlace(written, bytes);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, written.c_str(), times, 0), 0);
    if (byRename) {
        ASSERT_EQ(std::rename(written.c_str(), path.c_str()), 0);
    }
    struct stat after;
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

TEST(MemoFinderCacheBetweenRunsTest, ALaterRunTakesTheTextsFromTheCache)
{
    OldMemosFileSystem fs;
    ManyMemos memos(30, fs);
    const std::string cacheHome = memos.folder.file("cache");
    {
        ProgramRun first(memos, cacheHome);
        EXPECT_EQ(first.find("word").size(), memos.expectedHits());
        EXPECT_EQ(fs.opens(), 30);
    }
    const std::string cacheFile = TextCache(cacheHome, memos.store.DataFolderPath).Path();
    ASSERT_TRUE(memos.folder.exists(cacheFile.substr(memos.folder.path().size() + 1)));

    ProgramRun second(memos, cacheHome);
    EXPECT_EQ(second.find("absent"), std::vector<FindHit>{});
    EXPECT_EQ(fs.opens(), 0); // each memo looked at, none read
    EXPECT_EQ(second.finder->heldMemos(), 30u);
    const std::vector<FindHit> hits = second.find("word");
    ASSERT_EQ(hits.size(), memos.expectedHits());
    EXPECT_EQ(hits[0], (FindHit{2, 1, "word 3.txt"}));

    // Texts given back (the find window closed a while) come from the cache again.
    second.finder->releaseHeld();
    second.finder->waitIdle();
    EXPECT_EQ(second.finder->heldMemos(), 0u);
    fs.opens();
    EXPECT_EQ(second.find("absent"), std::vector<FindHit>{});
    EXPECT_EQ(fs.opens(), 0);
    EXPECT_EQ(second.finder->heldMemos(), 30u);
}

// What changed while the program was not running reaches the first search of
// the next run, however little the file system's stamps moved.
TEST(MemoFinderCacheBetweenRunsTest, MemosChangedBetweenRunsAreReadAgain)
{
    OldMemosFileSystem fs;
    ManyMemos memos(12, fs);
    const std::string cacheHome = memos.folder.file("cache");
    memos.folder.remove("memodata/7.txt");
    {
        ProgramRun first(memos, cacheHome);
        EXPECT_EQ(first.find("word").size(), memos.expectedHits());
    }
    // 2.txt and 4.txt keep their size and times ("head\n" is five bytes);
    // 3.txt goes, 7.txt comes.
    editKeepingSizeAndTimes(memos.folder.file("memodata/2.txt"), "news\n", false);
    editKeepingSizeAndTimes(memos.folder.file("memodata/4.txt"), "news\n", true);
    memos.folder.remove("memodata/3.txt");
    memos.folder.write("memodata/7.txt", "news\n");

    ProgramRun second(memos, cacheHome);
    EXPECT_EQ(second.find("news"),
              (std::vector<FindHit>{{1, 0, "news"}, {3, 0, "news"}, {6, 0, "news"}}));
    EXPECT_EQ(second.find("word").size(), memos.expectedHits() - 1); // 3.txt's gone
    EXPECT_EQ(second.find("head").size(), 12u - 4u);
}

TEST(MemoFinderCacheBetweenRunsTest, SameSizeEditsBetweenRunsAreSeenWhereTheClockDoesNotMove)
{
    for (const bool coarse : {true, false}) {
        SCOPED_TRACE(coarse ? "coarse clock" : "fine clock, stopped");
        StillFileSystem fs(coarse);
        ManyMemos memos(3, fs);
        const std::string cacheHome = memos.folder.file("cache");
        {
            ProgramRun first(memos, cacheHome);
            EXPECT_EQ(first.find("word").size(), 1u);
        }
        // Size, times and inode all stay: the stamps say nothing changed.
        writeInPlace(memos.folder.file("memodata/2.txt"), "news\n");
        ProgramRun second(memos, cacheHome);
        EXPECT_EQ(second.find("news"), (std::vector<FindHit>{{1, 0, "news"}}));
    }
}

// A cache that is not this folder's own, whole, is never used: the memos are
// read and the cache made anew.
TEST(MemoFinderCacheBetweenRunsTest, ADamagedOrForeignCacheIsReadAgainFromTheMemos)
{
    OldMemosFileSystem fs;
    ManyMemos memos(9, fs);
    const std::string cacheHome = memos.folder.file("cache");
    const TextCache cache(cacheHome, memos.store.DataFolderPath);
    const std::string cacheFile = cache.Path().substr(memos.folder.path().size() + 1);
    // Another catalogue with the same memo names, "word" in each, its cache beside ours.
    ManyMemos other(9);
    for (int n = 2; n < 11; ++n)
        other.folder.write("memodata/" + std::to_string(n) + ".txt", "word\n");
    {
        ProgramRun run(other, cacheHome);
        EXPECT_EQ(run.find("word").size(), 9u);
    }
    const std::string foreign = memos.folder.read(TextCache(cacheHome, other.store.DataFolderPath)
                                                      .Path()
                                                      .substr(memos.folder.path().size() + 1));
    {
        ProgramRun first(memos, cacheHome);
        first.find("word");
    }
    const std::string good = memos.folder.read(cacheFile);
    std::string changed = good;
    changed[changed.size() / 2] ^= 1;
    const struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"cut short", good.substr(0, good.size() / 2)},
        {"a byte changed", changed},
        {"empty", ""},
        {"another folder's", foreign},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        memos.folder.write(cacheFile, c.bytes);
        fs.opens();
        {
            ProgramRun run(memos, cacheHome);
            EXPECT_EQ(run.find("word").size(), memos.expectedHits());
            EXPECT_EQ(run.find("absent"), std::vector<FindHit>{});
        }
        EXPECT_GE(fs.opens(), 9);
        // Made anew: the next run reads no memo.
        EXPECT_EQ(memos.folder.read(cacheFile).size(), good.size());
        ProgramRun next(memos, cacheHome);
        EXPECT_EQ(next.find("absent"), std::vector<FindHit>{});
        EXPECT_EQ(fs.opens(), 0);
    }
}

} // namespace
} // namespace patapata
