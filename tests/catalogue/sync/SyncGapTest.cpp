// A sync engine at work in the folder: files replaced by a remove and a rename
// (a moment with no file at all), and numbers taken on another machine.
#include "catalogue/commands/Catalogue.h"
#include "catalogue/grid/MemoGrid.h"
#include "store/MemoStore.h"
#include "support/Bytes.h"
#include "support/FakePorts.h"
#include "support/FaultyFileSystem.h"
#include "support/ForwardingFileSystem.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace patapata {
namespace {

using test::Cp932;

// One file is missing for its first looks (opens), as during a sync engine's
// replace; stat and lstat find nothing either while it is.
class GapDisk : public test::ForwardingFileSystem
{
public:
    void hide(std::string path, int looks)
    {
        m_path = std::move(path);
        m_looks = looks;
    }
    int looksMade() const { return m_made; }

    int open(const std::string& path, int flags, mode_t mode, int& fd) override
    {
        if (path == m_path) {
            ++m_made;
            if (m_looks > 0) {
                --m_looks;
                return ENOENT;
            }
        }
        return ForwardingFileSystem::open(path, flags, mode, fd);
    }
    int stat(const std::string& path, struct stat& st) override
    {
        return hidden(path) ? ENOENT : ForwardingFileSystem::stat(path, st);
    }
    int lstat(const std::string& path, struct stat& st) override
    {
        return hidden(path) ? ENOENT : ForwardingFileSystem::lstat(path, st);
    }

private:
    bool hidden(const std::string& path) const { return path == m_path && m_looks > 0; }

    std::string m_path;
    int m_looks = 0;
    int m_made = 0;
};

const std::string kIni = Cp932("[EDITOR]\r\nmyeditor\r\n[NUMBER]\r\n41\r\n[TITLE]\r\n旅の帳\r\n");
const std::string kLog =
    MemoStore::LogHeaderBytes() + "\r\n" + Cp932("26/12/01\t一つ目\t2.txt\r\n");
const std::string kEntry = Cp932("26/12/20\t二つ目\t42.txt");

TEST(SyncGapTest, AFileMissingForAMomentIsFoundBeforeAnythingIsWritten)
{
    constexpr int kForGood = 1000;
    const std::string defaults = "[EDITOR]\r\nNOTEPAD.EXE\r\n[NUMBER]\r\n1\r\n[TITLE]\r\n" +
                                 Cp932("ぱたぱたノート") + "\r\n";
    struct Case
    {
        const char* name;
        const char* hidden; // relative to the program folder
        int looks;
        std::function<void(MemoStore&, Catalogue&, test::FakeUi&)> run;
        std::string ini; // after the run
        std::string log;
    };
    const Case cases[] = {
        {"start-up, settings back on the second look", "memo.ini", 1,
         [](MemoStore& store, Catalogue& catalogue, test::FakeUi& ui) {
             catalogue.StartUp();
             EXPECT_TRUE(ui.boxes.empty());
             EXPECT_EQ(ui.caption, "旅の帳");
             EXPECT_EQ(store.EditorCommand, "myeditor");
         },
         kIni, kLog},
        {"start-up, settings gone for good: the defaults", "memo.ini", kForGood,
         [](MemoStore&, Catalogue& catalogue, test::FakeUi&) { catalogue.StartUp(); }, defaults,
         kLog},
        {"number taken, settings back on the third look", "memo.ini", 2,
         [](MemoStore& store, Catalogue&, test::FakeUi&) {
             ASSERT_TRUE(store.TakeNextMemoNumber());
             EXPECT_EQ(store.NewMemoFileName, "42.txt");
         },
         Cp932("[EDITOR]\r\nmyeditor\r\n[NUMBER]\r\n42\r\n[TITLE]\r\n旅の帳\r\n"), kLog},
        {"log read, back on the second look", "memodata/memo.csv", 1,
         [](MemoStore& store, Catalogue&, test::FakeUi&) {
             auto lines = store.ReadLogLines();
             ASSERT_TRUE(lines);
             EXPECT_EQ(lines->size(), 2u);
         },
         kIni, kLog},
        {"log appended to, back on the second look: no fresh log", "memodata/memo.csv", 1,
         [](MemoStore& store, Catalogue&, test::FakeUi&) {
             ASSERT_TRUE(store.AppendLogEntry(kEntry));
         },
         kIni, kLog + kEntry + "\r\n"},
        {"log gone for good: a fresh log", "memodata/memo.csv", kForGood,
         [](MemoStore& store, Catalogue&, test::FakeUi&) {
             ASSERT_TRUE(store.AppendLogEntry(kEntry));
         },
         kIni, MemoStore::LogHeaderBytes() + "\r\n" + kEntry + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestFolder dir;
        dir.write("memo.ini", kIni);
        dir.write("memodata/memo.csv", kLog);
        GapDisk disk;
        MemoStore store(dir.path(), PathStyle::Posix, disk);
        MemoGrid grid;
        test::FakeUi ui;
        test::FakeLauncher launcher;
        Catalogue catalogue(store, grid, ui, launcher);
        disk.hide(dir.file(c.hidden), c.looks);
        if (c.looks == kForGood)
            dir.remove(c.hidden);
        c.run(store, catalogue, ui);
        EXPECT_GT(disk.looksMade(), 1) << "looked once only";
        EXPECT_EQ(dir.read("memo.ini"), c.ini);
        EXPECT_EQ(dir.read("memodata/memo.csv"), c.log);
    }
}

TEST(SyncGapTest, AWriteWaitsWhileTheEngineBringsThatFileIn)
{
    // The engine's temporary is there for a few looks, then renamed in: the
    // store's writes of the settings file and the log come after it.
    class Incoming : public test::ForwardingFileSystem
    {
    public:
        std::string temp, target, arrived;
        std::atomic<int> looks{0};
        int lstat(const std::string& path, struct stat& st) override
        {
            if (path == temp && looks > 0 && --looks == 0)
                test::WriteBytes(target, arrived);
            return ForwardingFileSystem::lstat(path, st);
        }
    };
    struct Case
    {
        const char* name;
        const char* temp;   // in the program folder
        const char* target; // what it becomes
        std::function<void(MemoStore&)> write;
        const char* after;
    };
    const std::string ini = "[EDITOR]\r\nmyeditor\r\n[NUMBER]\r\n4\r\n[TITLE]\r\nT\r\n";
    const Case cases[] = {
        {"the settings file", ".syncthing.memo.ini.tmp", "memo.ini",
         [](MemoStore& s) { ASSERT_TRUE(s.ReplaceSetting(Setting::Title, "U")); },
         "[EDITOR]\r\nother\r\n[NUMBER]\r\n9\r\n[TITLE]\r\nU\r\n"},
        {"the log", "memodata/~syncthing~memo.csv.tmp", "memodata/memo.csv",
         [](MemoStore& s) { ASSERT_TRUE(s.AppendLogEntry("26/12/20\tmine\t5.txt")); },
         "h\r\n26/12/20\ttheirs\t9.txt\r\n26/12/20\tmine\t5.txt\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestFolder dir;
        dir.write("memo.ini", ini);
        dir.write("memodata/memo.csv", "h\r\n");
        dir.write(c.temp, "part of it");
        Incoming disk;
        disk.temp = dir.file(c.temp);
        disk.target = dir.file(c.target);
        disk.arrived = std::string(c.target) == "memo.ini"
                           ? "[EDITOR]\r\nother\r\n[NUMBER]\r\n9\r\n[TITLE]\r\nT\r\n"
                           : "h\r\n26/12/20\ttheirs\t9.txt\r\n";
        disk.looks = 3;
        // Renamed in: the temporary is gone once the file is there.
        MemoStore store(dir.path(), PathStyle::Posix, disk);
        std::thread engine([&] {
            while (disk.looks > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::filesystem::remove(disk.temp);
        });
        c.write(store);
        engine.join();
        EXPECT_EQ(dir.read(c.target), c.after);
    }

    // A temporary a given-up pull left long ago is no reason to wait.
    test::TestFolder dir;
    dir.write("memo.ini", ini);
    dir.write(".syncthing.memo.ini.tmp", "left");
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.file(".syncthing.memo.ini.tmp").c_str(), old, 0), 0);
    MemoStore store = dir.store();
    ASSERT_TRUE(store.ReplaceSetting(Setting::Title, "U"));
    EXPECT_EQ(dir.read("memo.ini"), "[EDITOR]\r\nmyeditor\r\n[NUMBER]\r\n4\r\n[TITLE]\r\nU\r\n");
}

TEST(SyncGapTest, AStoreSkipsNumbersWhoseMemoConflictCopyOrIncomingMemoIsThere)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> files; // in memodata
        int number;                     // [NUMBER] before
        int taken;                      // 0: none can be
    };
    const Case cases[] = {
        {"nothing in the way", {}, 4, 5},
        {"a memo file of the next number", {"5.txt"}, 4, 6},
        {"a conflict copy, then a memo file",
         {"5.sync-conflict-20261220-165741-XGYWUNU.txt", "6.txt"},
         4,
         7},
        {"the engine bringing the next two memos in (Unix and Windows temporaries)",
         {".syncthing.5.txt.tmp", "~syncthing~6.txt.tmp"},
         4,
         7},
        {"names that hold no number",
         {"50.sync-conflict-20261220-165741-XGYWUNU.txt", "05.txt", ".5.txt.tmp12-0", "5.TXT",
          "5.sync-conflict-20261220-165741-XGYWUNU.csv", "5.sync-conflict-.txt.bak", "5txt",
          ".syncthing.memo.csv.tmp", ".syncthing.05.txt.tmp", ".syncthing.5.txt",
          "syncthing.5.txt.tmp"},
         4,
         5},
        {"the last number held by a conflict copy",
         {"32767.sync-conflict-20261220-165741-XGYWUNU.txt"},
         32766,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestFolder dir;
        const std::string ini =
            "[EDITOR]\r\nmyeditor\r\n[NUMBER]\r\n" + std::to_string(c.number) + "\r\n";
        dir.write("memo.ini", ini);
        dir.write("memodata/memo.csv", kLog);
        for (const std::string& name : c.files)
            dir.write("memodata/" + name, "held\r\n");
        MemoStore store = dir.store();
        const Status taken = store.TakeNextMemoNumber();
        if (c.taken == 0) {
            ASSERT_FALSE(taken);
            EXPECT_TRUE(taken.failedWith(ErrorCode::NumberAtLimit));
            EXPECT_EQ(dir.read("memo.ini"), "[EDITOR]\r\nmyeditor\r\n[NUMBER]\r\n32767\r\n");
            continue;
        }
        ASSERT_TRUE(taken);
        EXPECT_EQ(store.NewMemoNumber, c.taken);
        EXPECT_EQ(store.NewMemoFileName, std::to_string(c.taken) + ".txt");
        EXPECT_EQ(dir.read("memo.ini"),
                  "[EDITOR]\r\nmyeditor\r\n[NUMBER]\r\n" + std::to_string(c.taken) + "\r\n");
        for (const std::string& name : c.files)
            EXPECT_EQ(dir.read("memodata/" + name), "held\r\n") << name;
    }
}

TEST(SyncGapTest, AnEngineTemporaryLeftForMoreThanADayHoldsNoNumber)
{
    // A transfer given up leaves its temporary; one being filled is fresh.
    constexpr long long kHour = 60 * 60;
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, long long>> temporaries; // name, age in seconds
        int taken;
    };
    const Case cases[] = {
        {"a Unix temporary two days old", {{".syncthing.5.txt.tmp", 48 * kHour}}, 5},
        {"a Windows temporary two days old", {{"~syncthing~5.txt.tmp", 48 * kHour}}, 5},
        {"a temporary a day and an hour old", {{".syncthing.5.txt.tmp", 25 * kHour}}, 5},
        {"a temporary an hour old", {{".syncthing.5.txt.tmp", kHour}}, 6},
        {"a temporary being written", {{"~syncthing~5.txt.tmp", 0}}, 6},
        {"an old one, then a fresh one",
         {{".syncthing.5.txt.tmp", 48 * kHour}, {"~syncthing~6.txt.tmp", 0}},
         5},
        {"a fresh one, then an old one",
         {{".syncthing.5.txt.tmp", 0}, {"~syncthing~6.txt.tmp", 48 * kHour}},
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestFolder dir;
        dir.write("memo.ini", "[EDITOR]\r\nmyeditor\r\n[NUMBER]\r\n4\r\n");
        dir.write("memodata/memo.csv", kLog);
        const std::time_t now = std::time(nullptr);
        for (const auto& [name, age] : c.temporaries) {
            dir.write("memodata/" + name, "half\r\n");
            const struct timespec times[2] = {{now - age, 0}, {now - age, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("memodata/" + name).c_str(), times, 0), 0);
        }
        MemoStore store = dir.store();
        ASSERT_TRUE(store.TakeNextMemoNumber());
        EXPECT_EQ(store.NewMemoNumber, c.taken);
        // Left as it is: the engine takes its own temporaries away.
        for (const auto& [name, age] : c.temporaries)
            EXPECT_EQ(dir.read("memodata/" + name), "half\r\n") << name;
    }
}

// Another program writes at one chosen moment: its write is made right before
// the call that moment names, and then the call goes on.
class MomentDisk : public test::ForwardingFileSystem
{
public:
    using ForwardingFileSystem::ForwardingFileSystem;
    using Call = std::function<bool(test::FsCall kind, const std::string& path,
                                    const std::string& target, int flags)>;

    // Writes times over at the calls that moment names (each once, in turn).
    void at(Call moment, std::function<void()> write, int times = 1)
    {
        m_moment = std::move(moment);
        m_write = std::move(write);
        m_times = times;
    }
    int written() const { return m_written; }

    int open(const std::string& path, int flags, mode_t mode, int& fd) override
    {
        fire(test::FsCall::Open, path, {}, flags);
        return ForwardingFileSystem::open(path, flags, mode, fd);
    }
    int chmod(const std::string& path, mode_t mode) override
    {
        fire(test::FsCall::Chmod, path, {}, 0);
        return ForwardingFileSystem::chmod(path, mode);
    }
    int rename(const std::string& from, const std::string& to) override
    {
        fire(test::FsCall::Rename, from, to, 0);
        return ForwardingFileSystem::rename(from, to);
    }
    int renameNoReplace(const std::string& from, const std::string& to) override
    {
        fire(test::FsCall::RenameNoReplace, from, to, 0);
        return ForwardingFileSystem::renameNoReplace(from, to);
    }
    int link(const std::string& from, const std::string& to) override
    {
        fire(test::FsCall::Link, from, to, 0);
        return ForwardingFileSystem::link(from, to);
    }

private:
    void fire(test::FsCall kind, const std::string& path, const std::string& target, int flags)
    {
        if (m_written < m_times && m_moment && m_moment(kind, path, target, flags)) {
            ++m_written;
            m_write();
        }
    }

    Call m_moment;
    std::function<void()> m_write;
    int m_times = 0;
    int m_written = 0;
};

// The moment a file of ours is about to take its name: the first call that
// would put anything there (a rename, a link, a reservation by O_EXCL).
MomentDisk::Call Publishing(const std::string& file)
{
    return
        [file](test::FsCall kind, const std::string& path, const std::string& target, int flags) {
            if (kind == test::FsCall::Open)
                return path == file && (flags & O_EXCL) != 0;
            return target == file;
        };
}

TEST(SyncGapTest, AFileThatArrivesRightBeforeOursTakesItsNameIsKept)
{
    struct Case
    {
        const char* name;
        const char* arrives; // relative to the program folder
        std::string bytes;   // what the other program writes there
        bool exFat;          // neither link() nor a no-replace rename
        bool folderMade;     // the data folder is there, without its log
        std::function<void(MemoStore&, Catalogue&, MemoGrid&, test::FakeUi&)> run;
        std::string ini, log; // after the run
    };
    auto startUp = [](MemoStore& store, Catalogue& catalogue, MemoGrid& grid, test::FakeUi& ui) {
        catalogue.StartUp();
        // As if found on the first look: the file's values, its lines listed, nothing said.
        EXPECT_TRUE(ui.boxes.empty());
        EXPECT_EQ(ui.caption, "旅の帳");
        EXPECT_EQ(store.EditorCommand, "myeditor");
        EXPECT_EQ(grid.Rows(), 2);
    };
    auto append = [](MemoStore& store, Catalogue&, MemoGrid&, test::FakeUi&) {
        ASSERT_TRUE(store.AppendLogEntry(kEntry));
    };
    const Case cases[] = {
        {"the settings, at a start", "memo.ini", kIni, false, false, startUp, kIni, kLog},
        {"the settings, at a start on exFAT", "memo.ini", kIni, true, false, startUp, kIni, kLog},
        {"the log, at a first start", "memodata/memo.csv", kLog, false, false, startUp, kIni, kLog},
        {"the log, at a first start on exFAT", "memodata/memo.csv", kLog, true, false, startUp,
         kIni, kLog},
        {"the log, at a store's append: the entry goes after its lines", "memodata/memo.csv", kLog,
         false, true, append, kIni, kLog + kEntry + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestFolder dir;
        const std::string arrives = c.arrives;
        if (arrives != "memo.ini")
            dir.write("memo.ini", kIni);
        if (arrives != "memodata/memo.csv")
            dir.write("memodata/memo.csv", kLog);
        else if (c.folderMade)
            dir.makeFolder("memodata");
        test::FaultyFileSystem under;
        if (c.exFat)
            under.failWhen(test::NoLinks);
        MomentDisk disk(under);
        disk.at(Publishing(dir.file(arrives)), [&] { dir.write(arrives, c.bytes); });
        MemoStore store(dir.path(), PathStyle::Posix, disk);
        MemoGrid grid;
        test::FakeUi ui;
        test::FakeLauncher launcher;
        Catalogue catalogue(store, grid, ui, launcher);
        c.run(store, catalogue, grid, ui);
        EXPECT_EQ(disk.written(), 1) << "the moment never came";
        EXPECT_EQ(dir.read("memo.ini"), c.ini);
        EXPECT_EQ(dir.read("memodata/memo.csv"), c.log);
        // No temporary of ours is left beside them.
        EXPECT_EQ(dir.names(), (std::set<std::string>{"memo.ini", "memodata"}));
        EXPECT_EQ(dir.names("memodata"), std::set<std::string>{"memo.csv"});
    }
}

} // namespace
} // namespace patapata
