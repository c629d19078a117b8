#include "store/os/FileIo.h"
#include "store/text/TextCodec.h"
#include "support/ForwardingFileSystem.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace patapata {
namespace {

using test::Hex;
using test::TestFolder;
using Lines = std::vector<std::string>;

// "作成日" TAB "タイトル" TAB "フアイル名" in CP932, by hand.
const std::string kHeader =
    Hex("8D EC 90 AC 93 FA 09 83 5E 83 43 83 67 83 8B 09 83 74 83 41 83 43 83 8B 96 BC");

TEST(Log, HeaderBytes)
{
    EXPECT_EQ(MemoStore::LogHeaderBytes(), kHeader);
}

TEST(Log, PrepareDataFolderFirstAndLaterStarts)
{
    TestFolder dir;
    MemoStore store = dir.store();
    ASSERT_TRUE(store.PrepareDataFolder());
    EXPECT_EQ(dir.read("memodata/memo.csv"), kHeader + "\r\n");
    EXPECT_EQ(dir.names("memodata"), std::set<std::string>{"memo.csv"});
    auto lines = store.ReadLogLines();
    ASSERT_TRUE(lines);
    EXPECT_EQ(test::Strings(*lines), Lines{kHeader});

    // An existing log is never touched.
    const std::string edited = kHeader + "\r\n24/01/02\tT\t2.txt\r\nno end";
    dir.write("memodata/memo.csv", edited);
    ASSERT_TRUE(store.PrepareDataFolder());
    EXPECT_EQ(dir.read("memodata/memo.csv"), edited);

    // A folder without a log stays without one.
    TestFolder bare;
    bare.makeFolder("memodata");
    MemoStore bareStore = bare.store();
    ASSERT_TRUE(bareStore.PrepareDataFolder());
    EXPECT_TRUE(bare.names("memodata").empty());
    auto missing = bareStore.ReadLogLines();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ErrorCode::FileMissing);
}

TEST(Log, PrepareDataFolderReportsOtherFailures)
{
    MemoStore store("/nonexistent-patapata-folder/x", PathStyle::Posix);
    auto s = store.PrepareDataFolder();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().sysErrno, ENOENT);
}

TEST(Log, ReadLogLinesKeepsBytes)
{
    struct Case
    {
        const char* name;
        std::string file;
        bool ok;
        Lines want;
    };
    static const Case cases[] = {
        {"header and two entries",
         kHeader + "\r\na\tb\tc\r\nd\te\tf\r\n",
         true,
         {kHeader, "a\tb\tc", "d\te\tf"}},
        {"extra CR LF gives an empty row", kHeader + "\r\nx\r\n\r\n", true, {kHeader, "x", ""}},
        {"no final CR LF", "x\r\ny", true, {"x", "y"}},
        {"a lone CR ends a line", "x\ry\r\n", true, {"x", "y"}},
        {"bytes kept undecoded",
         Hex("87 90 09 ED 40 09 FA 5C 0D 0A 80 FF A0 0D 0A"),
         true,
         {Hex("87 90 09 ED 40 09 FA 5C"), Hex("80 FF A0")}},
        {"just CR LF", "\r\n", true, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder dir;
        dir.makeFolder("memodata");
        dir.write("memodata/memo.csv", c.file);
        auto lines = dir.store().ReadLogLines();
        ASSERT_TRUE(lines);
        EXPECT_EQ(test::Strings(*lines), c.want);
    }
    TestFolder dir;
    dir.makeFolder("memodata");
    dir.write("memodata/memo.csv", "");
    auto empty = dir.store().ReadLogLines();
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().code, ErrorCode::EmptyFile);

    // Too large for a line's place: refused before any buffer is made (sparse file).
    std::filesystem::resize_file(dir.file("memodata/memo.csv"), LogLines::kMaxBytes + 1);
    auto huge = dir.store().ReadLogLines();
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().code, ErrorCode::Io);
    EXPECT_EQ(huge.error().sysErrno, EFBIG);
}

TEST(Log, ReadLogLinesAcrossReadChunks)
{
    // The log is read in chunks; a line, a CR LF or a lone CR may straddle two.
    const std::size_t chunk = fileio::kReadChunk;
    struct Case
    {
        const char* name;
        std::size_t fill; // bytes of the first line, before its terminator
        std::string terminator;
        std::string rest;
    };
    const Case cases[] = {
        {"CR LF split over the boundary", chunk - 1, "\r\n", "next\r\n"},
        {"CR LF just before the boundary", chunk - 2, "\r\n", "next\r\n"},
        {"CR LF just after the boundary", chunk, "\r\n", "next\r\n"},
        {"lone CR at the chunk end", chunk - 1, "\r", "next\r\n"},
        {"lone CR at the chunk end, then an empty line", chunk - 1, "\r", "\r\n"},
        {"line over two chunks", chunk + 100, "\r\n", ""},
        {"line over three chunks, no end", 2 * chunk + 5, "", ""},
        {"LF as the last byte of a chunk", chunk - 1, "\n", "x\r\n"},
        {"empty line after a CR LF split over the boundary", chunk - 1, "\r\n", "\r\nnext"},
        {"CR LF CR LF at the end, the last one split", chunk - 3, "\r\n\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes;
        for (std::size_t i = 0; i < c.fill; ++i)
            bytes += static_cast<char>('a' + i % 26);
        bytes += c.terminator + c.rest;
        TestFolder dir;
        dir.makeFolder("memodata");
        dir.write("memodata/memo.csv", bytes);
        auto lines = dir.store().ReadLogLines();
        ASSERT_TRUE(lines);
        EXPECT_EQ(test::Strings(*lines), test::Strings(LogLines(bytes)));
    }
}

TEST(Log, AppendLogEntry)
{
    TestFolder dir;
    MemoStore store = dir.store();
    ASSERT_TRUE(store.PrepareDataFolder());
    ASSERT_TRUE(store.AppendLogEntry("24/01/02\tfirst\t2.txt"));
    ASSERT_TRUE(store.AppendLogEntry("24/01/03\t" + Hex("82 A0 ED 40") + "\t3.txt"));
    EXPECT_EQ(dir.read("memodata/memo.csv"), kHeader + "\r\n24/01/02\tfirst\t2.txt\r\n" +
                                                 "24/01/03\t" + Hex("82 A0 ED 40") + "\t3.txt\r\n");
    EXPECT_EQ(dir.names("memodata"), std::set<std::string>{"memo.csv"});

    // A CR would split the entry over two rows.
    auto cr = store.AppendLogEntry("24/01/04\ta\rb\t4.txt");
    ASSERT_FALSE(cr);
    EXPECT_EQ(cr.error().code, ErrorCode::LineBreak);
    EXPECT_EQ(store.ReadLogLines()->size(), 3u);
}

TEST(Log, AppendToMissingOrEmptyLogWritesHeaderFirst)
{
    TestFolder dir;
    dir.makeFolder("memodata");
    MemoStore store = dir.store();
    ASSERT_TRUE(store.AppendLogEntry("24/01/02\tt\t2.txt"));
    EXPECT_EQ(dir.read("memodata/memo.csv"), kHeader + "\r\n24/01/02\tt\t2.txt\r\n");
    EXPECT_EQ(dir.names("memodata"), std::set<std::string>{"memo.csv"});

    // An empty log is as headless as a missing one.
    TestFolder empty;
    empty.makeFolder("memodata");
    empty.write("memodata/memo.csv", "");
    ASSERT_TRUE(empty.store().AppendLogEntry("24/01/02\tt\t2.txt"));
    EXPECT_EQ(empty.read("memodata/memo.csv"), kHeader + "\r\n24/01/02\tt\t2.txt\r\n");

    TestFolder noFolder;
    auto s = noFolder.store().AppendLogEntry("x");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().code, ErrorCode::FileMissing);
    EXPECT_TRUE(noFolder.names().empty());
}

TEST(Log, RewriteLog)
{
    struct Case
    {
        const char* name;
        std::string listText;
        std::string file;
    };
    static const Case cases[] = {
        {"header and two entries", kHeader + "\ra\tb\tc\rd\te\tf",
         kHeader + "\r\na\tb\tc\r\nd\te\tf\r\n"},
        {"header alone", kHeader, kHeader + "\r\n"},
        {"empty rows", "\t\t\r\t\t", "\t\t\r\n\t\t\r\n"},
        {"empty text", "", "\r\n"},
        {"lone LF kept", "a\nb\rc", "a\nb\r\nc\r\n"},
        {"duplicate and invalid codes kept",
         Hex("87 90 09 81 BE 09 ED 40 0D FA 5C 09 EE EF 09 FA 40 0D 80 A0 FD FE FF 82"),
         Hex("87 90 09 81 BE 09 ED 40 0D 0A FA 5C 09 EE EF 09 FA 40 0D 0A 80 A0 FD FE FF 82 0D "
             "0A")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder dir;
        MemoStore store = dir.store();
        ASSERT_TRUE(store.PrepareDataFolder());
        ASSERT_TRUE(store.AppendLogEntry("old\tline\t2.txt"));
        ASSERT_TRUE(store.RewriteLog(c.listText));
        EXPECT_EQ(dir.read("memodata/memo.csv"), c.file);
        EXPECT_EQ(dir.names("memodata"), std::set<std::string>{"memo.csv"});
    }
}

TEST(Log, ReadThenRewriteIsIdentityForLinesEndedByCrLf)
{
    TestFolder dir;
    dir.makeFolder("memodata");
    const std::string file = kHeader + "\r\n" +
                             Hex("32 34 2F 30 31 2F 30 32 09 87 90 81 BE ED 40 FA 5C 80 09 32") +
                             ".txt\r\n\r\n";
    dir.write("memodata/memo.csv", file);
    MemoStore store = dir.store();
    auto lines = store.ReadLogLines();
    ASSERT_TRUE(lines);
    std::string listText;
    for (std::size_t i = 0; i < lines->size(); ++i) {
        if (i)
            listText += '\r';
        listText += (*lines)[i];
    }
    ASSERT_TRUE(store.RewriteLog(listText));
    EXPECT_EQ(dir.read("memodata/memo.csv"), file);
}

// A disk whose clock never moves (as a coarse one within its tick): every
// status tells the same times. Another program writes the log in place, to the
// same size, right before the rewrite's rename would replace it.
class StillClockDisk : public test::ForwardingFileSystem
{
public:
    std::function<void()> beforeRename;

    int fstat(int fd, struct stat& st) override
    {
        return still(ForwardingFileSystem::fstat(fd, st), st);
    }
    int stat(const std::string& path, struct stat& st) override
    {
        return still(ForwardingFileSystem::stat(path, st), st);
    }
    int chmod(const std::string& path, mode_t mode) override
    {
        if (beforeRename && path.find("/.memo.csv.tmp") != std::string::npos)
            std::exchange(beforeRename, {})();
        return ForwardingFileSystem::chmod(path, mode);
    }

private:
    static int still(int e, struct stat& st)
    {
        st.st_mtim = {1700000000, 0};
        st.st_ctim = {1700000000, 0};
        return e;
    }
};

TEST(Log, RemovedLinesAreTakenFromTheLogAsItIsRightBeforeTheRename)
{
    // Only the bytes tell this change: same file, same size, same times.
    TestFolder dir;
    const std::string a = "26/12/20\taaaa\t2.txt", b = "26/12/20\tbbbb\t3.txt";
    const std::string edited = "26/12/20\tAAAA\t2.txt";
    dir.write("memodata/memo.csv", kHeader + "\r\n" + a + "\r\n" + b + "\r\n");
    StillClockDisk disk;
    MemoStore store(dir.path(), PathStyle::Posix, disk);
    ASSERT_TRUE(store.ReadLogLines());
    disk.beforeRename = [&] {
        dir.write("memodata/memo.csv", kHeader + "\r\n" + edited + "\r\n" + b + "\r\n");
    };
    bool changed = false;
    ASSERT_TRUE(store.RemoveLogLines({{2, b}}, &changed));
    EXPECT_TRUE(changed);
    EXPECT_FALSE(disk.beforeRename);
    EXPECT_EQ(dir.read("memodata/memo.csv"), kHeader + "\r\n" + edited + "\r\n");
}

// Another program's log comes at the rename itself, after the rewrite's last
// look: the rewrite trades names with the log, sees that what it took out is
// not the log read, trades back (again when yet another log came in between,
// so the newest holds the name), and is made again of the newest log; what
// came out is removed. Each row: what comes, at which trade (from 1), and the
// trades made in all.
class AtTheTrade : public test::ForwardingFileSystem
{
public:
    std::map<int, std::function<void()>> at; // by trade
    int trades = 0;
    bool exchange = true;

    int renameExchange(const std::string& from, const std::string& to) override
    {
        if (from.find("/.memo.csv.tmp") != std::string::npos ||
            to.find("/.memo.csv.tmp") != std::string::npos) {
            ++trades;
            if (const auto come = at.find(trades); come != at.end())
                come->second();
        }
        return exchange ? ForwardingFileSystem::renameExchange(from, to) : EINVAL;
    }
};

TEST(Log, ALogThatComesAtTheRenameIsTradedBackAndTheRewriteMadeOfIt)
{
    const std::string a = "26/12/20\taaaa\t2.txt", b = "26/12/20\tbbbb\t3.txt";
    const std::string theirs = "26/12/21\ttheirs\t4.txt", later = "26/12/22\tlater\t5.txt";
    const std::string log = kHeader + "\r\n" + a + "\r\n" + b + "\r\n";
    struct Race
    {
        const char* name;
        std::vector<std::pair<int, std::string>> come; // trade, the line the log gains
        bool inPlace;
        std::string logAfter;
        int trades;
    };
    const Race races[] = {
        {"renamed in before the trade",
         {{1, theirs}},
         false,
         kHeader + "\r\n" + a + "\r\n" + theirs + "\r\n",
         3},
        {"written in place before the trade",
         {{1, theirs}},
         true,
         kHeader + "\r\n" + a + "\r\n" + theirs + "\r\n",
         3},
        {"renamed in before the trade and again before the trade back",
         {{1, theirs}, {2, later}},
         false,
         kHeader + "\r\n" + a + "\r\n" + theirs + "\r\n" + later + "\r\n",
         4},
    };
    for (const Race& race : races) {
        SCOPED_TRACE(race.name);
        TestFolder dir;
        dir.write("memodata/memo.csv", log);
        AtTheTrade disk;
        std::string now = log;
        for (const auto& [trade, line] : race.come)
            disk.at[trade] = [&, line = line] {
                now += line + "\r\n";
                if (race.inPlace) {
                    std::ofstream(dir.file("memodata/memo.csv"), std::ios::binary | std::ios::app)
                        << line << "\r\n";
                    return;
                }
                dir.write("memodata/theirs.tmp", now);
                std::filesystem::rename(dir.file("memodata/theirs.tmp"),
                                        dir.file("memodata/memo.csv"));
            };
        MemoStore store(dir.path(), PathStyle::Posix, disk);
        ASSERT_TRUE(store.RemoveLogLines({{2, b}}));
        EXPECT_EQ(disk.trades, race.trades);
        EXPECT_EQ(dir.read("memodata/memo.csv"), race.logAfter);
        EXPECT_EQ(dir.names("memodata"), std::set<std::string>{"memo.csv"});
    }

    // Where the file system has no such trade, the rewrite is a plain rename.
    TestFolder dir;
    dir.write("memodata/memo.csv", log);
    AtTheTrade disk;
    disk.exchange = false;
    MemoStore store(dir.path(), PathStyle::Posix, disk);
    ASSERT_TRUE(store.RemoveLogLines({{2, b}}));
    EXPECT_EQ(disk.trades, 1);
    EXPECT_EQ(dir.read("memodata/memo.csv"), kHeader + "\r\n" + a + "\r\n");
    EXPECT_EQ(dir.names("memodata"), std::set<std::string>{"memo.csv"});
}

} // namespace
} // namespace patapata
