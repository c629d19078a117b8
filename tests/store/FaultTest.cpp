#include "store/MemoStore.h"
#include "store/os/ProgramLock.h"
#include "support/FaultyFileSystem.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <set>

namespace patapata {
namespace {

namespace fs = std::filesystem;
using test::FaultyFileSystem;
using test::FsCall;
using test::FsCallRecord;
using test::Hex;
using test::TestFolder;

using test::Snapshot;
using test::Tree;
constexpr const char* kNone = "<none>";

std::string Describe(const Tree& tree)
{
    std::string out;
    for (const auto& [name, bytes] : tree)
        out += name + " = " + testing::PrintToString(bytes) + "\n";
    return out;
}

std::string At(const Tree& tree, const std::string& name)
{
    auto it = tree.find(name);
    return it == tree.end() ? kNone : it->second;
}

struct Outcome
{
    bool ok = false;
    bool unconfirmed = false; // done, but a sync failed (sysErrno says how)
    int sysErrno = 0;
    ErrorCode code = ErrorCode::Io;
    int injected = 0;      // the errno the failed call was given
    FsCallRecord failed;   // the call that failed
    bool readBack = false; // it read a file back after the file was synced
    std::string folder;    // the program folder
    Tree before, after, clean;
};

// What an operation said: failed (with its error), done, or done unconfirmed.
struct Reported
{
    Reported(const Status& s) : ok(s.ok())
    {
        if (!s)
            error = s.error();
    }
    Reported(const Error& e) : ok(false), error(e) {}
    Reported(const Result<Written>& w) : ok(w.ok())
    {
        if (!w)
            error = w.error();
        else if (w->unconfirmed()) {
            unconfirmed = true;
            error = w->syncError();
        }
    }
    explicit operator bool() const { return ok; }

    bool ok = true;
    bool unconfirmed = false;
    Error error;
};

using Prepare = std::function<void(const TestFolder&)>;
// Runs store calls on a store (and lock) over the file system given.
using Operation = std::function<Reported(MemoStore&, FileSystem&)>;
using Check = std::function<void(const Outcome&)>;

// Runs op once per system call it makes, failing the n-th call (of any kind)
// with err, and hands each outcome to check. clean is the tree after a run with
// no fault.
void ForEachFault(const Prepare& setup, const Operation& op, const Check& check, int err = ENOSPC)
{
    Tree clean;
    {
        TestFolder dir;
        setup(dir);
        MemoStore store = dir.store();
        const Reported s = op(store, FileSystem::Real());
        ASSERT_TRUE(s.ok && !s.unconfirmed);
        clean = Snapshot(dir);
    }
    for (int n = 1;; ++n) {
        ASSERT_LT(n, 500) << "the operation never ran out of calls to fail";
        TestFolder dir;
        setup(dir);
        Outcome outcome;
        outcome.folder = dir.path();
        outcome.before = Snapshot(dir);
        outcome.clean = clean;
        outcome.injected = err;
        FaultyFileSystem faulty;
        faulty.failAt(n, err);
        MemoStore store(dir.path(), PathStyle::Posix, faulty);
        const Reported s = op(store, faulty);
        if (!faulty.failed()) {
            EXPECT_TRUE(s.ok && !s.unconfirmed);
            EXPECT_EQ(Snapshot(dir), clean);
            EXPECT_GT(n, 3) << "the operation made too few calls to test anything";
            return;
        }
        outcome.failed = *faulty.failed();
        for (const FsCallRecord& call : faulty.calls())
            outcome.readBack =
                outcome.readBack ||
                (call.index < outcome.failed.index && call.kind == FsCall::Fsync && call.writing &&
                 call.path == outcome.failed.path && outcome.failed.kind == FsCall::Pread);
        SCOPED_TRACE("failing call " + test::Describe(outcome.failed) + " with " +
                     std::strerror(err));
        outcome.ok = s.ok;
        outcome.unconfirmed = s.unconfirmed;
        outcome.sysErrno = s.ok && !s.unconfirmed ? 0 : s.error.sysErrno;
        if (!s.ok)
            outcome.code = s.error.code;
        // Only a sync of a folder, after the new entry is in place, leaves a
        // write done but unconfirmed; it says the errno it met.
        if (s.unconfirmed) {
            EXPECT_EQ(s.error.sysErrno, err);
            EXPECT_TRUE(outcome.failed.kind == FsCall::Open ||
                        outcome.failed.kind == FsCall::Fsync);
        }
        outcome.after = Snapshot(dir);
        check(outcome);
    }
}

// The calls whose failure an operation may pass over: what they find out only
// tunes the result (the permissions kept, whether a file is there to look at)
// or they come after the outcome is decided (closing a file that was read,
// reading back what was written and synced).
bool MayPassOver(const Outcome& o)
{
    const FsCallRecord& call = o.failed;
    return call.kind == FsCall::Stat || call.kind == FsCall::Lstat || call.kind == FsCall::Chmod ||
           (call.kind == FsCall::Close && !call.writing) || o.readBack;
}

// The failed call opened or synced a folder, after the new entry was in place.
bool IsFolderSync(const Outcome& o)
{
    return (o.failed.kind == FsCall::Open || o.failed.kind == FsCall::Fsync) &&
           fs::is_directory(o.failed.path);
}

// A whole-file write or an append: it fails, and the files stay as they were
// (after a failed folder sync the new content may already be in place).
void ExpectOldFilesSurvive(const Outcome& o)
{
    if (MayPassOver(o)) {
        EXPECT_TRUE(o.ok && !o.unconfirmed);
        EXPECT_EQ(o.after, o.clean) << Describe(o.after);
        return;
    }
    // A folder sync after the new entry is in place: told as unconfirmed, or,
    // by an operation that takes what is in place (a number, a new log), passed over.
    if (IsFolderSync(o) && o.after == o.clean) {
        EXPECT_TRUE(o.ok);
        if (o.unconfirmed) {
            EXPECT_EQ(o.sysErrno, o.injected);
        }
        return;
    }
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.sysErrno, o.injected);
    EXPECT_EQ(o.after, o.before) << "after:\n"
                                 << Describe(o.after) << "before:\n"
                                 << Describe(o.before);
}

// Every file holds its old bytes or its new ones (or one of also's), no other
// file appears (no temporary file is left), and no file is torn.
void ExpectEachFileOldOrNew(const Outcome& o,
                            const std::map<std::string, std::set<std::string>>& also = {})
{
    std::set<std::string> names;
    for (const Tree* t : {&o.before, &o.after, &o.clean})
        for (const auto& [name, bytes] : *t)
            names.insert(name);
    for (const std::string& name : names) {
        const std::string now = At(o.after, name);
        if (now == At(o.before, name) || now == At(o.clean, name))
            continue;
        auto extra = also.find(name);
        if (extra != also.end() && extra->second.count(now))
            continue;
        // A memo's temporary file is a second name of the published memo until
        // its unlink; when that very unlink fails, it stays.
        if (o.failed.kind == FsCall::Unlink && o.folder + "/" + name == o.failed.path)
            continue;
        ADD_FAILURE() << name << " = " << testing::PrintToString(now) << "\nafter:\n"
                      << Describe(o.after) << "before:\n"
                      << Describe(o.before) << "clean:\n"
                      << Describe(o.clean);
    }
}

// Bytes no decode-encode round trip would keep: NEC and IBM duplicates, invalid bytes.
const std::string kOddBytes = Hex("87 90 81 BE ED 40 FA 5C 80 A0 FD FF");
const std::string kSettings =
    "[EDITOR]\r\nvi\r\n; " + kOddBytes + "\r\n[NUMBER]\r\n41\r\n[TITLE]\r\nT\r\n";
const std::string kLog = MemoStore::LogHeaderBytes() + "\r\n24/01/02\t" + kOddBytes +
                         "\t2.txt\r\n24/01/03\tsecond\t3.txt\r\n";
const std::string kMemo = "the memo\r\n" + kOddBytes;

void WithSettings(const TestFolder& dir)
{
    dir.write("memo.ini", kSettings);
}

void WithLog(const TestFolder& dir)
{
    dir.makeFolder("memodata");
    dir.write("memodata/memo.csv", kLog);
}

void WithWorkingMemo(const TestFolder& dir)
{
    dir.makeFolder("memodata");
    dir.write("form.txt", "template\r\n");
    dir.write("memowork.txt", kMemo);
}

TEST(Faults, WholeFileWritesLeaveTheOldFile)
{
    struct Case
    {
        const char* name;
        Prepare setup;
        std::function<Reported(MemoStore&)> op;
    };
    const Case cases[] = {
        {"WriteDefaultSettings", [](const TestFolder&) {},
         [](MemoStore& s) { return s.WriteDefaultSettings(); }},
        {"ReplaceSetting", WithSettings,
         [](MemoStore& s) { return s.ReplaceSetting(Setting::Title, "新しい題"); }},
        {"TakeNextMemoNumber", WithSettings,
         [](MemoStore& s) {
             Status st = s.TakeNextMemoNumber();
             // A failed take sets no run value.
             EXPECT_EQ(st.ok(), !s.NewMemoFileName.empty());
             return st;
         }},
        {"RewriteLog", WithLog,
         [](MemoStore& s) {
             return s.RewriteLog(MemoStore::LogHeaderBytes() + "\r24/01/03\tsecond\t3.txt");
         }},
        {"AppendLogEntry", WithLog,
         [](MemoStore& s) { return s.AppendLogEntry("24/01/04\t" + kOddBytes + "\t4.txt"); }},
        {"AppendLogEntry to a missing log", [](const TestFolder& d) { d.makeFolder("memodata"); },
         [](MemoStore& s) { return s.AppendLogEntry("24/01/04\tt\t4.txt"); }},
        {"PrepareDataFolder", [](const TestFolder&) {},
         [](MemoStore& s) { return s.PrepareDataFolder(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ForEachFault(
            c.setup, [&](MemoStore& s, FileSystem&) { return c.op(s); }, ExpectOldFilesSurvive);
    }
}

TEST(Faults, KeptLinesStayByteForByteThroughRewrites)
{
    TestFolder dir;
    WithSettings(dir);
    WithLog(dir);
    MemoStore store = dir.store();
    ASSERT_TRUE(store.ReplaceSetting(Setting::Title, "題"));
    EXPECT_EQ(dir.read("memo.ini"), "[EDITOR]\r\nvi\r\n; " + kOddBytes +
                                        "\r\n[NUMBER]\r\n41\r\n[TITLE]\r\n" + Hex("91 E8") +
                                        "\r\n");
    auto lines = store.ReadLogLines();
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 3u);
    ASSERT_TRUE(store.RewriteLog(std::string((*lines)[0]) + "\r" + std::string((*lines)[1])));
    EXPECT_EQ(dir.read("memodata/memo.csv"),
              MemoStore::LogHeaderBytes() + "\r\n24/01/02\t" + kOddBytes + "\t2.txt\r\n");
}

TEST(Faults, MemoCopyNeverLeavesAPartialMemo)
{
    ForEachFault(
        WithWorkingMemo,
        [](MemoStore& s, FileSystem&) {
            auto outcome = s.StoreWorkingMemo(s.MemoFilePath("2.txt"), "24/01/02\tt\t2.txt");
            EXPECT_EQ(outcome.copied,
                      outcome.status.ok() || fs::is_regular_file(s.MemoFilePath("2.txt")));
            // A failure names its step: before the copy is published, or at its
            // log line, when the copy is removed again. A copy published whose
            // folder sync failed is unconfirmed, and listed all the same.
            if (!outcome.status) {
                const Step step = outcome.status.error().step;
                if (step == Step::PublishMemo)
                    EXPECT_FALSE(outcome.copied);
                else
                    EXPECT_EQ(step, Step::RecordMemo);
                EXPECT_FALSE(outcome.listed);
            } else if (outcome.status->unconfirmed()) {
                EXPECT_TRUE(outcome.copied);
                EXPECT_TRUE(outcome.listed);
            }
            // The working memo goes only once its copy is listed.
            if (!outcome.listed) {
                EXPECT_EQ(test::ReadBytes(s.JoinAppPath("memowork.txt")), kMemo);
            }
            return !outcome.status || outcome.status->unconfirmed() ? outcome.status
                                                                    : outcome.remake;
        },
        [&](const Outcome& o) {
            auto target = o.after.find("memodata/2.txt");
            if (target == o.after.end()) {
                // Not published: nothing changed at all.
                EXPECT_FALSE(o.ok);
                EXPECT_EQ(o.after, o.before);
                return;
            }
            EXPECT_EQ(target->second, kMemo);
            auto work = o.after.find("memowork.txt");
            if (o.ok && !o.unconfirmed) {
                // A failed template copy gives the two-empty-line working memo.
                ASSERT_NE(work, o.after.end());
                EXPECT_TRUE(work->second == "template\r\n" || work->second == "\r\n\r\n")
                    << work->second;
            } else if (work != o.after.end()) {
                EXPECT_TRUE(work->second == kMemo || work->second == "template\r\n");
            }
            // Never a temporary file left behind, but for the one whose unlink failed.
            ExpectEachFileOldOrNew(o, {{"memowork.txt", {"\r\n\r\n", kNone}}});
        });
}

TEST(Faults, ResetWorkingMemoFallsBackAndKeepsTheOldOneOnFailure)
{
    ForEachFault(
        WithWorkingMemo, [](MemoStore& s, FileSystem&) { return s.ResetWorkingMemo(); },
        [](const Outcome& o) {
            Tree fallback = o.before;
            fallback["memowork.txt"] = "\r\n\r\n";
            if (o.ok) {
                EXPECT_TRUE(o.after == fallback || o.after == o.clean) << Describe(o.after);
                if (o.unconfirmed) {
                    EXPECT_EQ(o.sysErrno, ENOSPC);
                }
                return;
            }
            EXPECT_EQ(o.sysErrno, ENOSPC);
            if (!IsFolderSync(o)) {
                EXPECT_EQ(o.after, o.before);
            }
        });
}

// The store's part of each command, in the command's order.
Reported StoreRoad(MemoStore& s, FileSystem&)
{
    if (Status taken = s.TakeNextMemoNumber(); !taken)
        return taken;
    auto stored = s.StoreWorkingMemo(s.NewMemoPath, "26/12/20\tnew\t" + s.NewMemoFileName);
    return !stored.status || stored.status->unconfirmed() ? stored.status : stored.remake;
}

Reported DeleteRoad(MemoStore& s, FileSystem&)
{
    const std::string& header = MemoStore::LogHeaderBytes();
    const std::string kept = header + "\r24/01/03\tsecond\t3.txt";
    const std::string all =
        header + "\r24/01/02\t" + kOddBytes + "\t2.txt\r24/01/03\tsecond\t3.txt";
    Status deleted = s.DeleteMemoFile("2.txt");
    const bool gone =
        deleted || deleted.error().code == ErrorCode::FileMissing ||
        (deleted.error().code != ErrorCode::NotRegularFile && !s.MemoFileExists("2.txt"));
    auto rewritten = s.RewriteLog(gone ? kept : all);
    return rewritten && rewritten->synced() ? Reported(deleted) : Reported(rewritten);
}

Reported SettingsSaveRoad(MemoStore& s, FileSystem&)
{
    return s.ReplaceSettings({{Setting::Editor, "vim"}, {Setting::Title, "新しい題"}});
}

// The start-up of an empty program folder: the lock, then the settings, the
// data folder and the log, going on past each failure as the start does.
Reported FirstStartRoad(MemoStore& s, FileSystem& fs)
{
    auto lock = ProgramLock::Acquire(s.programFolder(), fs);
    if (!lock)
        return lock.error();
    Reported first = Ok();
    auto keep = [&](Reported st) {
        if (first.ok && !first.unconfirmed && (!st.ok || st.unconfirmed))
            first = st;
    };
    auto editor = s.ReadSetting(Setting::Editor);
    if (editor.isFileMissing())
        keep(s.WriteDefaultSettings());
    keep(s.PrepareDataFolder());
    auto lines = s.ReadLogLines();
    if (!lines)
        keep(lines.error());
    return first;
}

// The working memo, two memos and a log of two plain lines.
void WithMemosAndPlainLog(const TestFolder& dir)
{
    WithSettings(dir);
    WithWorkingMemo(dir);
    dir.write("memodata/memo.csv", kLog);
    dir.write("memodata/2.txt", "memo two\r\n");
    dir.write("memodata/3.txt", "memo three\r\n");
}

TEST(Faults, EveryCallOfEveryRoadLeavesOldOrNewFiles)
{
    struct Road
    {
        const char* name;
        Prepare setup;
        Operation run;
        // Contents a file may hold besides its old and new ones.
        std::map<std::string, std::set<std::string>> also;
        // A further check of the files after a failure.
        Check check;
    };
    const Road roads[] = {
        // A failed remake leaves the template's fallback, or no working memo,
        // only once the memo is in a listed file.
        {"store",
         WithMemosAndPlainLog,
         StoreRoad,
         {{"memowork.txt", {"\r\n\r\n", kNone}}},
         [](const Outcome& o) {
             if (At(o.after, "memowork.txt") != kMemo) {
                 EXPECT_EQ(At(o.after, "memodata/42.txt"), kMemo);
                 EXPECT_NE(At(o.after, "memodata/memo.csv").find("\t42.txt\r\n"),
                           std::string::npos);
             }
         }},
        {"delete",
         WithMemosAndPlainLog,
         DeleteRoad,
         {},
         [](const Outcome& o) {
             // A memo file still there is still listed.
             if (o.after.count("memodata/2.txt")) {
                 EXPECT_EQ(At(o.after, "memodata/memo.csv"), kLog);
             }
         }},
        // One rewrite: both values or neither.
        {"settings save", WithMemosAndPlainLog, SettingsSaveRoad, {}, {}},
        {"first start",
         [](const TestFolder&) {},
         FirstStartRoad,
         {},
         [](const Outcome& o) {
             // Without the lock no other file is touched (the lock file stays).
             if (o.failed.path == o.folder + "/memo.lock" &&
                 (o.failed.kind == FsCall::Open || o.failed.kind == FsCall::Flock)) {
                 EXPECT_FALSE(o.ok);
                 Tree others = o.after;
                 others.erase("memo.lock");
                 EXPECT_EQ(others, o.before);
             }
             // A data folder is never left without its log.
             if (o.after.count("memodata")) {
                 EXPECT_EQ(At(o.after, "memodata/memo.csv"), At(o.clean, "memodata/memo.csv"));
             }
         }},
    };
    for (const Road& road : roads) {
        for (int err : {ENOSPC, EIO}) {
            SCOPED_TRACE(std::string(road.name) + ", " + std::strerror(err));
            ForEachFault(
                road.setup, road.run,
                [&](const Outcome& o) {
                    ExpectEachFileOldOrNew(o, road.also);
                    if ((!o.ok || o.unconfirmed) && !MayPassOver(o)) {
                        EXPECT_EQ(o.sysErrno, err);
                    }
                    if (road.check)
                        road.check(o);
                },
                err);
        }
    }
}

TEST(Faults, RecordsEveryCallOfEveryKind)
{
    // The store makes no call past the port: a store, a delete and a first start
    // reach every kind, but for those made only after a failure (ftruncate,
    // truncate, rmdir), readlink (made on a link only)
    // and the folder listing (the start-up's clean-up; tested on its own).
    std::set<FsCall> kinds;
    auto record = [&](const Prepare& setup, const Operation& op) {
        TestFolder dir;
        setup(dir);
        FaultyFileSystem faulty;
        MemoStore store(dir.path(), PathStyle::Posix, faulty);
        ASSERT_TRUE(op(store, faulty));
        for (const FsCallRecord& call : faulty.calls())
            kinds.insert(call.kind);
    };
    record(WithMemosAndPlainLog, StoreRoad);
    record(WithMemosAndPlainLog, DeleteRoad);
    record([](const TestFolder&) {}, FirstStartRoad);
    for (FsCall kind :
         {FsCall::Open, FsCall::Read, FsCall::Pread, FsCall::Write, FsCall::Fsync, FsCall::Close,
          FsCall::Fstat, FsCall::Flock, FsCall::Stat, FsCall::Lstat, FsCall::Chmod, FsCall::Rename,
          FsCall::RenameNoReplace, FsCall::Link, FsCall::Unlink, FsCall::Mkdir})
        EXPECT_TRUE(kinds.count(kind)) << test::Name(kind);
}

} // namespace
} // namespace patapata
