#include "store/FileIo.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

namespace patapata {
namespace {

using test::Hex;
using test::TestFolder;

// Every file under the folder with its bytes; folders as "<folder>".
using Tree = std::map<std::string, std::string>;

Tree Snapshot(const TestFolder& dir)
{
    Tree tree;
    namespace fs = std::filesystem;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        std::string rel = fs::relative(entry.path(), dir.path()).string();
        tree[rel] = entry.is_directory() ? "<folder>" : dir.read(rel);
    }
    return tree;
}

std::string Describe(const Tree& tree)
{
    std::string out;
    for (const auto& [name, bytes] : tree)
        out += name + " = " + testing::PrintToString(bytes) + "\n";
    return out;
}

struct Outcome
{
    bool ok = false;
    int sysErrno = 0;
    fileio::Op failedOp{};
    Tree before, after, clean;
};

using Prepare = std::function<void(const TestFolder&)>;
using Operation = std::function<Status(MemoStore&)>;

// Runs op once per system call it makes, failing the n-th call with ENOSPC, and
// hands each outcome to check. clean is the tree after a run with no fault.
void ForEachFault(const Prepare& setup, const Operation& op,
                  const std::function<void(const Outcome&)>& check)
{
    Tree clean;
    {
        TestFolder dir;
        setup(dir);
        MemoStore store = dir.store();
        ASSERT_TRUE(op(store));
        clean = Snapshot(dir);
    }
    for (int n = 1;; ++n) {
        ASSERT_LT(n, 500) << "the operation never ran out of calls to fail";
        TestFolder dir;
        setup(dir);
        Outcome outcome;
        outcome.before = Snapshot(dir);
        outcome.clean = clean;
        int calls = 0;
        bool fired = false;
        fileio::SetFaultHook([&](fileio::Op o, const std::string&) {
            if (++calls != n)
                return 0;
            fired = true;
            outcome.failedOp = o;
            return ENOSPC;
        });
        MemoStore store = dir.store();
        Status s = op(store);
        fileio::SetFaultHook(nullptr);
        if (!fired) {
            EXPECT_TRUE(s);
            EXPECT_EQ(Snapshot(dir), clean);
            EXPECT_GT(n, 3) << "the operation made too few calls to test anything";
            return;
        }
        SCOPED_TRACE("failing call " + std::to_string(n) + ", op " +
                     std::to_string(static_cast<int>(outcome.failedOp)));
        outcome.ok = s.ok();
        outcome.sysErrno = s ? 0 : s.error().sysErrno;
        outcome.after = Snapshot(dir);
        check(outcome);
    }
}

// A whole-file write or an append: it fails, and the files stay as they were
// (after a failed folder sync the new content may already be in place).
void ExpectOldFilesSurvive(const Outcome& o)
{
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.sysErrno, ENOSPC);
    if (o.failedOp == fileio::Op::SyncDir && o.after == o.clean)
        return;
    EXPECT_EQ(o.after, o.before) << "after:\n"
                                 << Describe(o.after) << "before:\n"
                                 << Describe(o.before);
}

// Bytes no decode-encode round trip would keep: NEC and IBM duplicates, invalid bytes.
const std::string kOddBytes = Hex("87 90 81 BE ED 40 FA 5C 80 A0 FD FF");
const std::string kSettings =
    "[EDITOR]\r\nvi\r\n; " + kOddBytes + "\r\n[NUMBER]\r\n41\r\n[TITLE]\r\nT\r\n";
const std::string kLog = MemoStore::LogHeaderBytes() + "\r\n24/01/02\t" + kOddBytes +
                         "\t2.txt\r\n24/01/03\tsecond\t3.txt\r\n";

void WithSettings(const TestFolder& dir)
{
    dir.write("memo.ini", kSettings);
}

void WithLog(const TestFolder& dir)
{
    dir.makeFolder("memodata");
    dir.write("memodata/memo.csv", kLog);
}

TEST(Faults, WholeFileWritesLeaveTheOldFile)
{
    struct Case
    {
        const char* name;
        Prepare setup;
        Operation op;
    };
    const Case cases[] = {
        {"WriteDefaultSettings", WithSettings,
         [](MemoStore& s) { return s.WriteDefaultSettings(); }},
        {"ReplaceSetting", WithSettings,
         [](MemoStore& s) { return s.ReplaceSetting("[TITLE]", "新しい題"); }},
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
        ForEachFault(c.setup, c.op, ExpectOldFilesSurvive);
    }
}

TEST(Faults, KeptLinesStayByteForByteThroughRewrites)
{
    TestFolder dir;
    WithSettings(dir);
    WithLog(dir);
    MemoStore store = dir.store();
    ASSERT_TRUE(store.ReplaceSetting("[TITLE]", "題"));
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

void WithWorkingMemo(const TestFolder& dir)
{
    dir.makeFolder("memodata");
    dir.write("form.txt", "template\r\n");
    dir.write("memowork.txt", "the memo\r\n" + kOddBytes);
}

TEST(Faults, MemoCopyNeverLeavesAPartialMemo)
{
    const std::string memo = "the memo\r\n" + kOddBytes;
    ForEachFault(
        WithWorkingMemo,
        [](MemoStore& s) {
            auto outcome = s.StoreWorkingMemo(s.MemoFilePath("2.txt"));
            EXPECT_EQ(outcome.copied, outcome.status.ok() || s.MemoFileExists("2.txt"));
            return outcome.status;
        },
        [&](const Outcome& o) {
            auto target = o.after.find("memodata/2.txt");
            if (target == o.after.end()) {
                // Not published: nothing changed at all.
                EXPECT_FALSE(o.ok);
                EXPECT_EQ(o.after, o.before);
                return;
            }
            EXPECT_EQ(target->second, memo);
            std::set<std::string> names;
            for (const auto& [name, bytes] : o.after)
                names.insert(name);
            auto work = o.after.find("memowork.txt");
            if (o.ok) {
                // A failed template copy gives the two-empty-line working memo.
                ASSERT_NE(work, o.after.end());
                EXPECT_TRUE(work->second == "template\r\n" || work->second == "\r\n\r\n")
                    << work->second;
            } else if (work != o.after.end()) {
                EXPECT_TRUE(work->second == memo || work->second == "template\r\n");
            }
            // Never a temporary file left behind.
            for (const std::string& name : names)
                EXPECT_TRUE(name == "memodata" || name == "memodata/2.txt" || name == "form.txt" ||
                            name == "memowork.txt")
                    << name;
        });
}

TEST(Faults, ResetWorkingMemoFallsBackAndKeepsTheOldOneOnFailure)
{
    ForEachFault(
        WithWorkingMemo, [](MemoStore& s) { return s.ResetWorkingMemo(); },
        [](const Outcome& o) {
            Tree fallback = o.before;
            fallback["memowork.txt"] = "\r\n\r\n";
            if (o.ok) {
                EXPECT_TRUE(o.after == fallback || o.after == o.clean) << Describe(o.after);
                return;
            }
            EXPECT_EQ(o.sysErrno, ENOSPC);
            if (o.failedOp != fileio::Op::SyncDir) {
                EXPECT_EQ(o.after, o.before);
            }
        });
}

} // namespace
} // namespace patapata
