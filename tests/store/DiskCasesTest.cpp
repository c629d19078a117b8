// Disks and files as users have them: no hard links, a FIFO or a link where a
// file was, a memo larger than any buffer, a log saved without its last line
// end, and what a crash leaves behind.
#include "store/MemoStore.h"
#include "store/os/FileIo.h"
#include "store/os/ProgramLock.h"
#include "support/FaultyFileSystem.h"
#include "support/ForwardingFileSystem.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace patapata {
namespace {

namespace fs = std::filesystem;
using test::FaultyFileSystem;
using test::FsCall;
using test::FsCallRecord;
using test::TestFolder;

// The log's first line as it stands on disk. RewriteLog takes the header without its line end, so
// content checks compare with this constant and not with LogHeaderBytes() alone.
const std::string kHeader = MemoStore::LogHeaderBytes() + "\r\n";

using test::NoLinks;

// Storing must work when a copy cannot be given its final name by linking. The name is then
// claimed by opening the target itself, which the finished folder cannot show, so the test also
// searches the recorded calls.
TEST(Disks, WithoutLinksTheNameIsReservedThenReplacedByTheCopy)
{
    TestFolder dir;
    dir.makeFolder("memodata");
    dir.write("form.txt", "template\r\n");
    dir.write("memowork.txt", "memo\r\n");
    dir.write("memo.ini", "[NUMBER]\r\n1\r\n");
    FaultyFileSystem noLinks;
    noLinks.failWhen(NoLinks);
    MemoStore store(dir.path(), PathStyle::Posix, noLinks);

    // The settings hold 1, so this call takes 2 and NewMemoPath then stands for memodata/2.txt. It
    // has to come before StoreWorkingMemo, which is handed that path.
    ASSERT_TRUE(store.TakeNextMemoNumber());
    auto stored = store.StoreWorkingMemo(store.NewMemoPath, "26/12/20\tt\t2.txt");
    ASSERT_TRUE(stored.status);
    EXPECT_TRUE(stored.listed);
    EXPECT_EQ(dir.read("memodata/2.txt"), "memo\r\n");
    EXPECT_EQ(dir.names("memodata"), (std::set<std::string>{"2.txt", "memo.csv"}));
    bool reserved = false;
    for (const FsCallRecord& call : noLinks.calls())
        reserved |= call.kind == FsCall::Open && call.path == dir.file("memodata/2.txt");
    // Only an Open of the final path counts here. The temporary copy is opened under another name,
    // so its call does not set the flag.
    EXPECT_TRUE(reserved);

    // A reservation a crash left is a taken name: never replaced.
    dir.write("memodata/3.txt", "");
    dir.write("memowork.txt", "second\r\n");
    bool published = false;
    auto again = fileio::PublishCopy(noLinks, dir.file("memowork.txt"), dir.file("memodata/3.txt"),
                                     published);
    // The empty file gives no hint whether a crash or another run made it, so the publish reports
    // FileExists and leaves both its name and its zero bytes alone.
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, ErrorCode::FileExists);
    EXPECT_FALSE(published);
    EXPECT_EQ(dir.read("memodata/3.txt"), "");
}

TEST(Disks, FifoAsTheLogIsRefusedWithoutWaiting)
{
    // The second round puts the FIFO elsewhere and reaches it through a link at the log's path, so
    // a check that looked only at the name itself, without following it, would not be enough.
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "link to a FIFO" : "FIFO");
        TestFolder dir;
        dir.makeFolder("memodata");
        const std::string fifo = dir.file(linked ? "elsewhere.fifo" : "memodata/memo.csv");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
        if (linked)
            fs::create_symlink(fifo, dir.file("memodata/memo.csv"));
        MemoStore store = dir.store();
        // Would block for good if the FIFO were opened for writing and waited on.
        auto s = store.AppendLogEntry("26/12/20\tt\t2.txt");
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error().code, ErrorCode::Io);
        // Reading has to be refused as well: a plain open of a FIFO for reading waits until some
        // process opens it for writing, and here none does.
        EXPECT_FALSE(store.ReadLogLines());
        // The FIFO must still be one afterwards, neither removed nor replaced by a regular file.
        EXPECT_TRUE(fs::is_fifo(fifo));
    }
}

TEST(Disks, LinkedSettingsAndLogAreRewrittenAtTheirTarget)
{
    TestFolder dir;
    dir.makeFolder("memodata");
    dir.makeFolder("sync");
    dir.makeFolder("sync/deeper");
    dir.write("sync/deeper/memo.ini", "[EDITOR]\r\nvi\r\n[TITLE]\r\nT\r\n");
    dir.write("sync/memo.csv", kHeader + "24/01/02\tt\t2.txt\r\n");
    // An absolute link, and a relative one through a second link.
    fs::create_symlink(dir.file("sync/deeper/memo.ini"), dir.file("sync/ini-link"));
    // Relative targets are resolved from the folder that holds the link, not from the working
    // directory. So memo.ini leads to sync/ini-link and on to sync/deeper/memo.ini, while the
    // log's link needs the leading ".." to get out of memodata.
    fs::create_symlink("sync/ini-link", dir.file("memo.ini"));
    fs::create_symlink("../sync/memo.csv", dir.file("memodata/memo.csv"));
    MemoStore store = dir.store();

    ASSERT_TRUE(store.ReplaceSettings({{Setting::Editor, "vim"}, {Setting::Title, "U"}}));
    // Rewriting with the header alone drops the 24/01/02 line, so the log ends as the header and
    // the one entry appended next.
    ASSERT_TRUE(store.RewriteLog(MemoStore::LogHeaderBytes()));
    ASSERT_TRUE(store.AppendLogEntry("24/01/03\tu\t3.txt"));

    // Renaming a new file over the path as given would turn the link into a regular file and leave
    // the target with its old contents. All three links must survive, the middle one included.
    EXPECT_TRUE(fs::is_symlink(dir.file("memo.ini")));
    EXPECT_TRUE(fs::is_symlink(dir.file("sync/ini-link")));
    EXPECT_TRUE(fs::is_symlink(dir.file("memodata/memo.csv")));
    EXPECT_EQ(dir.read("sync/deeper/memo.ini"), "[EDITOR]\r\nvim\r\n[TITLE]\r\nU\r\n");
    EXPECT_EQ(dir.read("sync/memo.csv"), kHeader + "24/01/03\tu\t3.txt\r\n");
    // Every temporary stood beside its target and is gone.
    EXPECT_EQ(dir.names("sync"), (std::set<std::string>{"deeper", "ini-link", "memo.csv"}));
    EXPECT_EQ(dir.names("sync/deeper"), std::set<std::string>{"memo.ini"});
    EXPECT_EQ(dir.names("memodata"), std::set<std::string>{"memo.csv"});
}

// The link dangles, since "elsewhere" does not exist. An open that creates and follows links would
// make that file, so the lock must refuse the link itself, which the system reports as ELOOP.
TEST(Disks, PlantedLinkAsTheLockFileCreatesNothingElsewhere)
{
    TestFolder dir;
    fs::create_symlink(dir.file("elsewhere"), dir.file("memo.lock"));
    auto lock = ProgramLock::Acquire(dir.path());
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().sysErrno, ELOOP);
    EXPECT_FALSE(dir.exists("elsewhere"));
}

TEST(Disks, MemoCopyMovesChunksNotTheWholeMemo)
{
    TestFolder dir;
    dir.makeFolder("memodata");
    std::string memo;
    // The text grows to just past two chunks and 12345 bytes, so the copy needs two full chunks
    // and a partial third. The numbered lines make a lost, repeated or swapped chunk show up in
    // the comparison.
    for (int i = 0; memo.size() < 2 * fileio::kCopyChunk + 12345; ++i)
        memo += "line " + std::to_string(i) + "\r\n";
    dir.write("memowork.txt", memo);
    FaultyFileSystem counting;
    bool published = false;
    ASSERT_TRUE(fileio::PublishCopy(counting, dir.file("memowork.txt"), dir.file("memodata/2.txt"),
                                    published));
    EXPECT_TRUE(published);
    EXPECT_EQ(dir.read("memodata/2.txt"), memo);
    // The counters take in calls on any path, so an additional read or write anywhere in
    // PublishCopy changes them too. The fourth read is the one that gets zero bytes and so finds
    // the end.
    int reads = 0;
    int chunks = 0; // writes of the copy, one a chunk
    for (const FsCallRecord& call : counting.calls()) {
        reads += call.kind == FsCall::Read;
        chunks += call.kind == FsCall::Write;
    }
    EXPECT_EQ(chunks, 3);
    EXPECT_EQ(reads, 4); // three chunks, then the end
}

// Each case checks the log's bytes after an append: the old bytes unchanged, then CR LF only if
// the last line was still open, then the entry. A log ending in "2.txt" gets CR LF first; one
// ending in a lone CR does not, because CR already ends a line.
TEST(Disks, AppendStartsItsOwnLineAfterAnUnendedLastLine)
{
    struct Case
    {
        const char* name;
        std::string log;
        std::string after; // what follows the old bytes
    };
    const std::string entry = "24/01/03\tu\t3.txt\r\n";
    const Case cases[] = {
        {"saved without a line end", kHeader + "24/01/02\tt\t2.txt", "\r\n" + entry},
        {"ended by CR LF", kHeader + "24/01/02\tt\t2.txt\r\n", entry},
        {"ended by a lone CR", kHeader + "24/01/02\tt\t2.txt\r", entry},
        // A lone LF ends no line of the log: without CR LF the entry would join it.
        {"ended by a lone LF", kHeader + "24/01/02\tt\t2.txt\n", "\r\n" + entry},
        {"one byte", "x", "\r\n" + entry},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder dir;
        dir.makeFolder("memodata");
        dir.write("memodata/memo.csv", c.log);
        MemoStore store = dir.store();
        // Reading first gives the store a known state of the log. The append must then carry that
        // state forward, or LogIsAsKnown below would take the run's own line for a change from
        // outside.
        ASSERT_TRUE(store.ReadLogLines());
        ASSERT_TRUE(store.AppendLogEntry("24/01/03\tu\t3.txt"));
        EXPECT_EQ(dir.read("memodata/memo.csv"), c.log + c.after);
        // The run knows what it appended: the log is as it expects.
        auto same = store.LogIsAsKnown();
        ASSERT_TRUE(same);
        EXPECT_TRUE(*same);
        auto lines = store.ReadLogLines();
        ASSERT_TRUE(lines);
        // The CR LF that closes the file adds no empty line to the list, so the new entry is the
        // last element. It would not equal the entry alone if it had joined the old last line.
        EXPECT_EQ((*lines)[lines->size() - 1], "24/01/03\tu\t3.txt");
    }
}

TEST(Disks, LogChangedOutsideTheRunIsNoticed)
{
    TestFolder dir;
    dir.makeFolder("memodata");
    dir.write("memodata/memo.csv", kHeader + "24/01/02\tt\t2.txt\r\n");
    MemoStore store = dir.store();
    EXPECT_FALSE(*store.LogIsAsKnown()); // never read: nothing known
    ASSERT_TRUE(store.ReadLogLines());
    EXPECT_TRUE(*store.LogIsAsKnown());
    // A rewrite by the store itself also renews what it knows, so no second ReadLogLines is needed
    // before the next check.
    ASSERT_TRUE(store.RewriteLog(MemoStore::LogHeaderBytes()));
    EXPECT_TRUE(*store.LogIsAsKnown());
    // The same size, other bytes; then a line more.
    dir.write("memodata/memo.csv", std::string("x").append(kHeader, 1));
    // The log was just rewritten to the header line, and the replacement has the same length with
    // only its first byte changed. A comparison of sizes alone would miss it.
    EXPECT_FALSE(*store.LogIsAsKnown());
    dir.write("memodata/memo.csv", kHeader + "24/01/09\tw\t9.txt\r\n");
    EXPECT_FALSE(*store.LogIsAsKnown());
}

TEST(Disks, TemporaryNameClashIsNoTakenTarget)
{
    TestFolder dir;
    dir.write("memo.ini", "[TITLE]\r\nT\r\n");
    dir.makeFolder("memodata");
    dir.write("memowork.txt", "memo\r\n");
    FaultyFileSystem clashing;
    // The function returns the errno a call is to fail with, and 0 lets the call through. Here
    // only opening a temporary fails, with the same EEXIST that a taken target would give.
    clashing.failWhen([](const FsCallRecord& call) {
        return call.kind == FsCall::Open && call.path.find(".tmp") != std::string::npos ? EEXIST
                                                                                        : 0;
    });
    MemoStore store(dir.path(), PathStyle::Posix, clashing);
    auto s = store.ReplaceSetting(Setting::Title, "U");
    ASSERT_FALSE(s);
    // EEXIST on the temporary says nothing about the target, so it must come out as Io. FileExists
    // would tell the caller that the memo's own name is taken.
    EXPECT_EQ(s.error().code, ErrorCode::Io);
    // Starts as true so that the check below proves PublishCopy itself sets it to false on this
    // failure.
    bool published = true;
    s = fileio::PublishCopy(clashing, dir.file("memowork.txt"), dir.file("memodata/2.txt"),
                            published);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().code, ErrorCode::Io);
    EXPECT_EQ(s.error().sysErrno, EEXIST);
    EXPECT_FALSE(published);
}

TEST(Disks, LeftoverTemporariesOfTheProgramAloneAreRemoved)
{
    TestFolder dir;
    dir.makeFolder("memodata");
    // A temporary is named with a dot, the name of the file it stands for, ".tmp", a number, a
    // hyphen and a number. In the top folder that file is memo.ini or memowork.txt; in the data
    // folder it is memo.csv or a numbered memo such as 42.txt.
    const std::set<std::string> ours = {".memo.ini.tmp12-0", ".memowork.txt.tmp3-41"};
    const std::set<std::string> oursInData = {".memo.csv.tmp7-2", ".42.txt.tmp99-100"};
    // Look-alikes, files of others, and a folder of our pattern stay.
    const std::set<std::string> others = {
        ".memo.ini.tmp",     ".memo.ini.tmpx-1", "memo.ini.tmp1-2",   ".form.txt.tmp1-2",
        ".memo.ini.tmp1-2x", "notes.txt",        ".memo.ini.tmp5-5.d"};
    // Each of these misses the pattern in one way: a memo name that is no number, no digits after
    // the hyphen, no memo number at all, and a settings temporary in the folder where none is
    // written.
    const std::set<std::string> othersInData = {".abc.txt.tmp1-2", ".42.txt.tmp1-", ".txt.tmp1-2",
                                                ".memo.ini.tmp1-2"};
    for (const std::string& n : ours)
        dir.write(n, "x");
    for (const std::string& n : others)
        dir.write(n, "x");
    for (const std::string& n : oursInData)
        dir.write("memodata/" + n, "x");
    for (const std::string& n : othersInData)
        dir.write("memodata/" + n, "x");
    // A matching name is not enough: this folder and the link below fit the pattern and must stay,
    // as must the file the link points to.
    dir.makeFolder(".memowork.txt.tmp8-8");
    fs::create_symlink(dir.file("notes.txt"), dir.file(".memo.ini.tmp4-4"));

    MemoStore store = dir.store();
    ASSERT_TRUE(store.RemoveLeftoverTemporaries());

    std::set<std::string> left = others;
    left.insert({"memodata", ".memowork.txt.tmp8-8", ".memo.ini.tmp4-4"});
    EXPECT_EQ(dir.names(), left);
    EXPECT_EQ(dir.names("memodata"), othersInData);
    EXPECT_EQ(dir.read("notes.txt"), "x");
}

TEST(Disks, SettingsSavedTogetherOrNotAtAll)
{
    TestFolder dir;
    const std::string ini = "[EDITOR]\r\nvi\r\n[TITLE]\r\nT\r\n";
    dir.write("memo.ini", ini);
    MemoStore store = dir.store();
    // The second value is refused: the first is not written either.
    auto s = store.ReplaceSettings({{Setting::Editor, "vim"}, {Setting::Title, "a\nb"}});
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().code, ErrorCode::LineBreak);
    EXPECT_EQ(dir.read("memo.ini"), ini);
    // As two rewrites one after the other would leave it, in one.
    ASSERT_TRUE(store.ReplaceSettings({{Setting::Editor, "[TITLE]x"}, {Setting::Title, "U"}}));
    // The new editor value itself begins like a heading. U still lands under the real [TITLE]
    // line, so the second replacement has not taken that value for the start of its section.
    EXPECT_EQ(dir.read("memo.ini"), "[EDITOR]\r\n[TITLE]x\r\n[TITLE]\r\nU\r\n");
}

TEST(Disks, FolderSyncFailureIsReplacedButUnconfirmed)
{
    TestFolder dir;
    dir.write("memo.ini", "[TITLE]\r\nT\r\n");
    dir.write("form.txt", "template\r\n");
    dir.write("memowork.txt", "old\r\n");
    FaultyFileSystem fs;
    // Only the sync of the top folder fails; syncs of the files pass. By then the new file already
    // has its name, so the result is a success marked unconfirmed and not an error that suggests
    // the old contents remain.
    fs.failWhen([&](const FsCallRecord& call) {
        return call.kind == FsCall::Fsync && call.path == dir.path() ? EIO : 0;
    });
    MemoStore store(dir.path(), PathStyle::Posix, fs);
    auto s = store.ReplaceSetting(Setting::Title, "U");
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->unconfirmed());
    EXPECT_EQ(s->syncError().sysErrno, EIO);
    EXPECT_EQ(dir.read("memo.ini"), "[TITLE]\r\nU\r\n");
    // A template copy in place stays a copy of the template.
    s = store.ResetWorkingMemo();
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->unconfirmed());
    EXPECT_EQ(dir.read("memowork.txt"), "template\r\n");
}

TEST(Disks, DataFolderThatIsAFileIsAnError)
{
    TestFolder dir;
    dir.write("memodata", "not a folder");
    MemoStore store = dir.store();
    auto s = store.PrepareDataFolder();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().sysErrno, ENOTDIR);
    EXPECT_EQ(s.error().path, dir.file("memodata"));
    EXPECT_EQ(dir.read("memodata"), "not a folder");
}

// A disk that hands out a byte at a time (POSIX allows a short pread), and
// tells a size of a terabyte for the files it is asked to lie about.
class ShapedDisk : public test::ForwardingFileSystem
{
public:
    // Asks for one byte at most, and a room of 0 stays 0. A caller that needs two bytes has to
    // loop until it has them.
    int pread(int fd, char* to, std::size_t room, off_t offset, std::size_t& got) override
    {
        return ForwardingFileSystem::pread(fd, to, std::min<std::size_t>(room, 1), offset, got);
    }
    // Remembers which path each descriptor was opened on, because fstat and read are given only
    // the number. Only a successful open is recorded, and a number used again takes the new path.
    int open(const std::string& path, int flags, mode_t mode, int& fd) override
    {
        const int e = ForwardingFileSystem::open(path, flags, mode, fd);
        if (e == 0)
            m_paths[fd] = path;
        return e;
    }
    int fstat(int fd, struct stat& st) override
    {
        const int e = ForwardingFileSystem::fstat(fd, st);
        // The empty check is needed because every string ends with the empty string, so without it
        // all files would get the false size, 2 to the power 40 bytes.
        if (e == 0 && !lieAbout.empty() && m_paths[fd].ends_with(lieAbout))
            st.st_size = off_t(1) << 40;
        return e;
    }
    int read(int fd, char* to, std::size_t room, std::size_t& got) override
    {
        // Records the room offered, not the bytes received, so a buffer sized from the false
        // length shows even though the file is small.
        if (!lieAbout.empty() && m_paths[fd].ends_with(lieAbout))
            largestRead = std::max(largestRead, room);
        return ForwardingFileSystem::read(fd, to, room, got);
    }

    std::string lieAbout;        // a file name
    std::size_t largestRead = 0; // the most read at once from that file
private:
    std::map<int, std::string> m_paths;
};

TEST(Disks, ShortPreadsStillAppend)
{
    TestFolder dir;
    dir.makeFolder("memodata");
    ShapedDisk disk;
    MemoStore store(dir.path(), PathStyle::Posix, disk);
    // One store serves both rounds while the file is replaced behind its back, so the append must
    // look at the real end of the log. "no end" gets CR LF before the entry, the bare header line
    // does not.
    for (const std::string& log : {kHeader, kHeader + "no end"}) {
        dir.write("memodata/memo.csv", log);
        ASSERT_TRUE(store.AppendLogEntry("26/12/20\tt\t2.txt"));
        EXPECT_EQ(dir.read("memodata/memo.csv"),
                  log + (log == kHeader ? "" : "\r\n") + "26/12/20\tt\t2.txt\r\n");
    }
}

TEST(Disks, HugeSettingsAndTemplateNeverAbort)
{
    // A settings file past the bound is neither read nor rewritten.
    {
        TestFolder dir;
        // The headings and the number add 22 bytes to the bound, so the file is just too large.
        // The number stands near the start, yet it must not be returned from a part of the file.
        const std::string big = "[NUMBER]\r\n4\r\n[TITLE]\r\n" + std::string(SettingsMaxBytes, 'x');
        dir.write("memo.ini", big);
        MemoStore store = dir.store();
        auto read = store.ReadSetting(Setting::Number);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().sysErrno, EFBIG);
        EXPECT_EQ(read.error().path, dir.file("memo.ini"));
        auto replaced = store.ReplaceSetting(Setting::Title, "T");
        ASSERT_FALSE(replaced);
        EXPECT_EQ(replaced.error().sysErrno, EFBIG);
        Status taken = store.TakeNextMemoNumber();
        ASSERT_FALSE(taken);
        EXPECT_EQ(taken.error().sysErrno, EFBIG);
        EXPECT_EQ(dir.read("memo.ini"), big);
    }
    // Files that say they hold a terabyte (a sparse one does) are read by their bytes.
    {
        TestFolder dir;
        dir.write("memo.ini", "[NUMBER]\r\n4\r\n");
        dir.write("form.txt", "template\r\n");
        ShapedDisk disk;
        disk.lieAbout = "memo.ini";
        MemoStore store(dir.path(), PathStyle::Posix, disk);
        auto number = store.ReadSetting(Setting::Number);
        ASSERT_TRUE(number);
        EXPECT_EQ(*number, "4");
        disk.lieAbout = "form.txt";
        auto reset = store.ResetWorkingMemo();
        ASSERT_TRUE(reset);
        EXPECT_TRUE(reset->synced());
        EXPECT_EQ(dir.read("memowork.txt"), "template\r\n");
    }
    // A template larger than a chunk is copied whole, never held whole.
    {
        TestFolder dir;
        std::string form;
        // Three chunks or more, so a copy that held the template whole would ask for a read larger
        // than one chunk and fail the check on largestRead.
        for (int i = 0; form.size() < 3 * fileio::kCopyChunk; ++i)
            form += "line " + std::to_string(i) + "\r\n";
        dir.write("form.txt", form);
        ShapedDisk disk;
        disk.lieAbout = "form.txt";
        MemoStore store(dir.path(), PathStyle::Posix, disk);
        ASSERT_TRUE(store.ResetWorkingMemo());
        EXPECT_EQ(dir.read("memowork.txt"), form);
        EXPECT_LE(disk.largestRead, fileio::kCopyChunk);
        EXPECT_EQ(dir.names(), (std::set<std::string>{"form.txt", "memowork.txt"}));
    }
}

TEST(Disks, DataFolderWhoseSyncIsRefusedIsMadeUnconfirmed)
{
    // As some network and FUSE file systems do: no folder can be synced.
    TestFolder dir;
    FaultyFileSystem refusing;
    refusing.failWhen([](const FsCallRecord& call) {
        return call.kind == FsCall::Fsync && fs::is_directory(call.path) ? EINVAL : 0;
    });
    MemoStore store(dir.path(), PathStyle::Posix, refusing);
    auto made = store.PrepareDataFolder();
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->unconfirmed());
    EXPECT_EQ(made->syncError().sysErrno, EINVAL);
    EXPECT_EQ(dir.read("memodata/memo.csv"), kHeader);
    // The next start finds it made.
    made = store.PrepareDataFolder();
    ASSERT_TRUE(made);
    // The fault is still active. The result is synced because the folder and log already exist, so
    // this call makes nothing that would need a folder sync.
    EXPECT_TRUE(made->synced());
}

TEST(Disks, DataFolderThatCannotBeExaminedIsAnError)
{
    TestFolder dir;
    // The link's target does not exist, so the name is taken but nothing can be learned about what
    // it leads to. That must be reported as a failed examination, with the link left in place.
    fs::create_symlink(dir.file("gone"), dir.file("memodata"));
    MemoStore store = dir.store();
    auto made = store.PrepareDataFolder();
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().step, Step::ExamineDataFolder);
    EXPECT_EQ(made.error().path, dir.file("memodata"));
    EXPECT_TRUE(fs::is_symlink(dir.file("memodata")));
}

TEST(Disks, LogLineThatCannotBeCutBackKeepsTheMemoInReach)
{
    struct Case
    {
        const char* name;
        FsCall fails;     // the append's step that fails
        FsCall cutBackBy; // and the call that would cut its bytes back
    };
    // The undo depends on how far the append got. After a failed write the descriptor is still
    // open and ftruncate can cut the log back; after a failed close it is gone, so the cut goes by
    // path with truncate.
    const Case cases[] = {
        {"write and ftruncate", FsCall::Write, FsCall::Ftruncate},
        {"close and truncate", FsCall::Close, FsCall::Truncate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder dir;
        dir.makeFolder("memodata");
        dir.write("memodata/memo.csv", kHeader);
        dir.write("memowork.txt", "memo\r\n");
        FaultyFileSystem faulty;
        faulty.failWhen([&](const FsCallRecord& call) {
            const bool onLog = call.path.ends_with("memodata/memo.csv");
            return onLog && call.writing && (call.kind == c.fails || call.kind == c.cutBackBy) ? EIO
                                                                                               : 0;
        });
        MemoStore store(dir.path(), PathStyle::Posix, faulty);
        auto outcome = store.StoreWorkingMemo(store.MemoFilePath("2.txt"), "26/12/20\tt\t2.txt");
        ASSERT_FALSE(outcome.status);
        // With both the append and its undo failing, the log may or may not name the memo. The
        // copy therefore stays, since removing it could leave a log line that points to nothing.
        EXPECT_EQ(outcome.status.error().step, Step::RecordMemoUnsure);
        EXPECT_TRUE(outcome.copied);
        EXPECT_FALSE(outcome.listed);
        // Whatever the log holds now, the memo it may name is there, and so is the working memo.
        EXPECT_EQ(dir.read("memodata/2.txt"), "memo\r\n");
        EXPECT_EQ(dir.read("memowork.txt"), "memo\r\n");
    }
}

TEST(Disks, TemporaryLeftBesideAStoredMemoIsTold)
{
    TestFolder dir;
    dir.makeFolder("memodata");
    dir.write("memodata/memo.csv", kHeader);
    dir.write("memowork.txt", "memo\r\n");
    FaultyFileSystem faulty;
    faulty.failWhen([](const FsCallRecord& call) {
        // Matches only the temporary of this memo in the data folder. The memo already has its
        // final name when this unlink fails, so storing succeeds and the leftover's path is passed
        // back in temporaryLeft.
        return call.kind == FsCall::Unlink && call.path.find("/.2.txt.tmp") != std::string::npos
                   ? EIO
                   : 0;
    });
    MemoStore store(dir.path(), PathStyle::Posix, faulty);
    auto outcome = store.StoreWorkingMemo(store.MemoFilePath("2.txt"), "26/12/20\tt\t2.txt");
    ASSERT_TRUE(outcome.status);
    EXPECT_TRUE(outcome.listed);
    ASSERT_FALSE(outcome.temporaryLeft.empty());
    EXPECT_TRUE(
        fileio::IsTemporaryNameOf(fs::path(outcome.temporaryLeft).filename().string(), "2.txt"));
    EXPECT_EQ(dir.read("memodata/2.txt"), "memo\r\n");
    // The next start takes it.
    faulty.failNothing();
    ASSERT_TRUE(store.RemoveLeftoverTemporaries());
    EXPECT_EQ(dir.names("memodata"), (std::set<std::string>{"2.txt", "memo.csv"}));
}

// One folder reached by several names has one key, the bytes of its real
// path; a folder that cannot be resolved keeps the name it was given.
TEST(Disks, AFolderIsKeyedByItsRealPath)
{
    TestFolder dir;
    dir.makeFolder("caf\xe9");
    dir.makeFolder("caf\xe9/memodata");
    ASSERT_EQ(::symlink(dir.file("caf\xe9").c_str(), dir.file("link").c_str()), 0);
    // The expected key is resolved as well, because the test folder's own path may run through
    // links. The byte E9 alone is not valid UTF-8, so the key has to be kept as raw bytes.
    const std::string real = fs::canonical(dir.file("caf\xe9/memodata")).string();
    struct Case
    {
        const char* what;
        std::string folder;
        int fault; // the errno realpath fails with, or 0
        std::string key;
    };
    // In the case with dots, "link" is followed before ".." is applied: it leads to the caf\xe9
    // folder, whose parent is the test folder, and the rest of the path goes down again to the
    // same memodata.
    const Case cases[] = {
        {"by its own name", dir.file("caf\xe9/memodata"), 0, real},
        {"through a link", dir.file("link/memodata"), 0, real},
        {"with dots", dir.file("link/../caf\xe9/./memodata"), 0, real},
        {"missing", dir.file("missing/memodata"), 0, dir.file("missing/memodata")},
        {"realpath fails", dir.file("link/memodata"), EACCES, dir.file("link/memodata")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FaultyFileSystem faulty;
        faulty.failWhen(
            [&](const FsCallRecord& call) { return call.kind == FsCall::Realpath ? c.fault : 0; });
        EXPECT_EQ(fileio::CanonicalFolder(faulty, c.folder), c.key);
        // One realpath call and nothing else: when it fails, the name falls back to the one given
        // without another look at the disk.
        ASSERT_EQ(faulty.calls().size(), 1u);
        EXPECT_EQ(faulty.calls()[0].kind, FsCall::Realpath);
    }
}

} // namespace
} // namespace patapata
