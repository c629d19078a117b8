// The conflict copies Syncthing leaves when two machines changed the catalogue
// apart, merged by the program: over small catalogues (base, ours, theirs),
// through the start-up and the follow, and with every call failed in turn.
#include "catalogue/sync/SyncMerge.h"
#include "catalogue/commands/Catalogue.h"
#include "catalogue/sync/LogMerge.h"
#include "store/MemoStore.h"
#include "support/Bytes.h"
#include "support/CallFaults.h"
#include "support/CatalogueScene.h"
#include "support/FakeTrash.h"
#include "support/ForwardingFileSystem.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <functional>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace patapata {
namespace {

using test::Cp932;
using test::Log;
using Lines = std::vector<std::string>;
using Files = std::map<std::string, std::string>; // name in memodata/ -> bytes

// 2026-12-20 12:00 UTC, and the dates the test's clock gives file times.
constexpr long long kNoon = 1797768000;
constexpr long long kDay = 86400;

std::string UtcDate(long long seconds)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    char text[16] = {};
    gmtime_r(&t, &utc);
    std::strftime(text, sizeof text, "%y/%m/%d", &utc);
    return text;
}

std::string Copy(const std::string& stem, const std::string& ext, const char* time = "165741")
{
    return stem + ".sync-conflict-20261220-" + time + "-XGYWUNU" + ext;
}

// A log line as the log holds it: "date TAB title TAB n.txt" in CP932.
std::string L(const std::string& date, const std::string& title, int n)
{
    return Cp932(date + "\t" + title + "\t" + std::to_string(n) + ".txt");
}

std::string Ini(int number, const std::string& title, const std::string& editor = "NOTEPAD.EXE")
{
    return "[EDITOR]\r\n" + editor + "\r\n[NUMBER]\r\n" + std::to_string(number) +
           "\r\n[TITLE]\r\n" + Cp932(title) + "\r\n";
}

// A memo whose first line is its title.
std::string Memo(const std::string& title)
{
    return Cp932(title) + "\r\nbody of " + Cp932(title) + "\r\n";
}

void SetTime(const std::string& path, long long seconds)
{
    const struct timespec times[2] = {{static_cast<std::time_t>(seconds), 0},
                                      {static_cast<std::time_t>(seconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A program folder on one machine after a sync, with its merge and a trash of its own.
struct Machine
{
    explicit Machine(FileSystem& fs = FileSystem::Real())
        : scene(dir.path(), fs), merge(scene.store, state.path(), &trash)
    {
        dir.makeFolder("memodata");
        dir.makeFolder("trash");
        trash.folder = dir.file("trash");
        scene.catalogue.setSyncMerge(&merge);
        scene.catalogue.setToday([] { return std::string("26/12/20"); });
        merge.setDateOf(UtcDate);
    }

    // Lays the catalogue out: the base this machine kept, then the files.
    void layOut(const std::optional<Lines>& base, const Lines& ours, int number, const Files& memos)
    {
        if (base) {
            dir.write("memodata/memo.csv", Log(*base));
            merge.KeepLogAsBase();
        }
        dir.write("memodata/memo.csv", Log(ours));
        dir.write("memo.ini", Ini(number, "ぱたぱたノート"));
        for (const auto& [name, bytes] : memos) {
            dir.write("memodata/" + name, bytes);
            SetTime(dir.file("memodata/" + name), kNoon);
        }
    }

    // Every file of memodata/ but the log.
    Files memos() const
    {
        Files files;
        for (const std::string& name : dir.names("memodata"))
            if (name != "memo.csv")
                files[name] = dir.read("memodata/" + name);
        return files;
    }

    std::string base() const
    {
        char* real = ::realpath(dir.file("memodata").c_str(), nullptr);
        const std::string key = real ? real : dir.file("memodata");
        std::free(real);
        auto bytes = LogBase(state.path()).Read(key);
        return bytes ? *bytes : std::string(test::kMissing);
    }

    test::TestFolder dir;
    test::TestFolder state;
    test::FakeTrash trash;
    test::CatalogueScene scene;
    SyncMerge merge;
};

const std::string d0 = "26/12/19";
const std::string d1 = "26/12/20";

TEST(SyncMergeTest, MergesTheLogAndTheMemosOfATable)
{
    const std::string one = L(d0, "one", 1), two = L(d0, "two", 2), three = L(d1, "three", 3);
    const std::string a2 = L(d1, "A", 2), b2 = L(d1, "B", 2), c2 = L(d1, "C", 2);
    const std::string logCopy = Copy("memo", ".csv");
    const std::string copy2 = Copy("2", ".txt"), later2 = Copy("2", ".txt", "170000");
    const Files memos123 = {
        {"1.txt", Memo("one")}, {"2.txt", Memo("two")}, {"3.txt", Memo("three")}};
    struct Case
    {
        const char* name;
        std::optional<Lines> base;
        Lines ours;
        std::optional<Lines> theirs; // the log's conflict copy
        int number;
        Files memos;
        Lines log;
        Files memosAfter;
        int numberAfter;
        std::set<std::string> trashed;
    };
    const Case cases[] = {
        {"stored apart under other numbers",
         Lines{one},
         {one, two},
         Lines{one, three},
         3,
         memos123,
         {one, two, three},
         memos123,
         3,
         {logCopy}},
        {"deleted here, stored there",
         Lines{one, two},
         {one},
         Lines{one, two, three},
         3,
         {{"1.txt", Memo("one")}, {"3.txt", Memo("three")}},
         {one, three},
         {{"1.txt", Memo("one")}, {"3.txt", Memo("three")}},
         3,
         {logCopy}},
        {"an old log still naming a moved memo by its old number",
         Lines{one},
         {one, b2, L(d1, "A", 3)},
         Lines{one, a2},
         3,
         {{"1.txt", Memo("one")}, {"2.txt", Memo("B")}, {"3.txt", Memo("A")}},
         {one, b2, L(d1, "A", 3)},
         {{"1.txt", Memo("one")}, {"2.txt", Memo("B")}, {"3.txt", Memo("A")}},
         3,
         {logCopy}},
        {"no base yet: nothing is lost",
         std::nullopt,
         {one},
         Lines{one, two},
         2,
         {{"1.txt", Memo("one")}, {"2.txt", Memo("two")}},
         {one, two},
         {{"1.txt", Memo("one")}, {"2.txt", Memo("two")}},
         2,
         {logCopy}},
        {"one number taken on both, the log in conflict",
         Lines{one},
         {one, a2},
         Lines{one, b2},
         2,
         {{"1.txt", Memo("one")}, {"2.txt", Memo("A")}, {copy2, Memo("B")}},
         {one, a2, L(d1, "B", 3)},
         {{"1.txt", Memo("one")}, {"2.txt", Memo("A")}, {"3.txt", Memo("B")}},
         3,
         {logCopy, copy2}},
        {"the memo in place is the other machine's",
         Lines{one},
         {one, a2},
         Lines{one, b2},
         2,
         {{"2.txt", Memo("B")}, {copy2, Memo("A")}},
         {one, L(d1, "A", 3), b2},
         {{"2.txt", Memo("B")}, {"3.txt", Memo("A")}},
         3,
         {logCopy, copy2}},
        {"one number taken on both, the log merged before",
         Lines{one},
         {one, a2, b2},
         std::nullopt,
         2,
         {{"2.txt", Memo("A")}, {copy2, Memo("B")}},
         {one, a2, L(d1, "B", 3)},
         {{"2.txt", Memo("A")}, {"3.txt", Memo("B")}},
         3,
         {copy2}},
        {"a copy no line names, above every number in use",
         Lines{one},
         {one, a2, L(d0, "gone", 7)},
         std::nullopt,
         2,
         {{"2.txt", Memo("A")}, {copy2, Memo("B")}, {"9.txt", Memo("unlisted")}},
         {one, a2, L(d0, "gone", 7), L(d1, "B", 10)},
         {{"2.txt", Memo("A")}, {"9.txt", Memo("unlisted")}, {"10.txt", Memo("B")}},
         10,
         {copy2}},
        {"a copy that holds what its memo holds",
         Lines{one},
         {one, a2},
         std::nullopt,
         2,
         {{"2.txt", Memo("A")}, {copy2, Memo("A")}},
         {one, a2},
         {{"2.txt", Memo("A")}},
         2,
         {copy2}},
        {"a copy the other machine moved already",
         Lines{one},
         {one, a2, L(d1, "B", 3)},
         std::nullopt,
         3,
         {{"2.txt", Memo("A")}, {copy2, Memo("B")}, {"3.txt", Memo("B")}},
         {one, a2, L(d1, "B", 3)},
         {{"2.txt", Memo("A")}, {"3.txt", Memo("B")}},
         3,
         {copy2}},
        {"a copy the other machine moved, its log first",
         Lines{one},
         {one, a2, L(d1, "B", 3)},
         std::nullopt,
         2,
         {{"2.txt", Memo("A")}, {copy2, Memo("B")}},
         {one, a2, L(d1, "B", 3)},
         {{"2.txt", Memo("A")}, {"3.txt", Memo("B")}},
         3,
         {copy2}},
        {"one number taken on three machines",
         Lines{one},
         {one, a2, b2, c2},
         std::nullopt,
         2,
         {{"2.txt", Memo("A")}, {later2, Memo("C")}, {copy2, Memo("B")}},
         {one, a2, L(d1, "B", 3), L(d1, "C", 4)},
         {{"2.txt", Memo("A")}, {"3.txt", Memo("B")}, {"4.txt", Memo("C")}},
         4,
         {copy2, later2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        m.layOut(c.base, c.ours, c.number, c.memos);
        if (c.theirs)
            m.dir.write("memodata/" + logCopy, Log(*c.theirs));
        const SyncMergeOutcome outcome = m.merge.MergeConflictCopies();
        EXPECT_FALSE(outcome.failed);
        EXPECT_EQ(outcome.message, "");
        EXPECT_EQ(outcome.copiesMerged, static_cast<int>(c.trashed.size()));
        EXPECT_EQ(m.dir.read("memodata/memo.csv"), Log(c.log));
        EXPECT_EQ(m.memos(), c.memosAfter);
        EXPECT_EQ(m.dir.read("memo.ini"), Ini(c.numberAfter, "ぱたぱたノート"));
        EXPECT_EQ(m.dir.names("trash"), c.trashed);
        // What the next merge starts from: the base as it was; the merged log is
        // this machine's own, which the other has not seen.
        EXPECT_EQ(m.base(), c.base ? Log(*c.base) : test::kMissing);
        // Merged once: a second merge finds nothing to do.
        const SyncMergeOutcome again = m.merge.MergeConflictCopies();
        EXPECT_EQ(again.copiesFound, 0);
        EXPECT_FALSE(again.logWritten);
    }
}

TEST(SyncMergeTest, AMergedLineStaysWhenTheOtherMachinesNextLogWinsTheFile)
{
    // Both machines stored under number 2; the other machine's log and memo won
    // here. This machine merges and follows its merged log as the window does;
    // the other machine, which never saw that log, stores again and its log wins
    // the file once more: the line this machine's merge made must stay.
    Machine m;
    const std::string one = L(d0, "one", 1), a1 = L(d1, "A-1", 2), b1 = L(d1, "B-1", 3);
    const std::string a2 = L(d1, "A-2", 4);
    m.layOut(Lines{one}, {one, a1}, 2,
             {{"1.txt", Memo("one")}, {"2.txt", Memo("A-1")}, {Copy("2", ".txt"), Memo("B-1")}});
    m.dir.write("memodata/" + Copy("memo", ".csv"), Log({one, L(d1, "B-1", 2)}));
    // As the window follows: after a merge that rewrote the log, or a log changed outside.
    auto follow = [&m] {
        const bool merged = m.scene.catalogue.MergeSyncCopies();
        int keep = -1;
        if (merged || m.scene.catalogue.ListBehindLog()) {
            ASSERT_TRUE(m.scene.catalogue.FollowLog(keep));
        }
    };
    follow();
    const std::string merged = Log({one, a1, b1});
    ASSERT_EQ(m.dir.read("memodata/memo.csv"), merged);
    EXPECT_EQ(m.base(), Log({one}));

    m.dir.write("memodata/" + Copy("memo", ".csv", "170000"), merged);
    m.dir.write("memodata/memo.csv", Log({one, a1, a2}));
    m.dir.write("memodata/4.txt", Memo("A-2"));
    follow();
    EXPECT_EQ(m.dir.read("memodata/memo.csv"), Log({one, a1, a2, b1}));
    EXPECT_EQ(m.memos(), (Files{{"1.txt", Memo("one")},
                                {"2.txt", Memo("A-1")},
                                {"3.txt", Memo("B-1")},
                                {"4.txt", Memo("A-2")}}));
    ASSERT_EQ(m.scene.grid.Rows(), 5);

    // A log the engine brings, with both, is what the machines now share.
    const std::string shared = Log({one, a1, a2, b1, L(d1, "A-3", 5)});
    m.dir.write("memodata/memo.csv", shared);
    follow();
    EXPECT_EQ(m.base(), shared);
}

TEST(SyncMergeTest, AMemoCopyBeforeItsLogCopyEndsWithOneRowForIt)
{
    // Syncthing brings the other machine's memo 2 first, its log a moment later.
    Machine m;
    const std::string one = L(d0, "one", 1), a2 = L(d1, "A", 2);
    m.layOut(Lines{one}, {one, a2}, 2, {{"2.txt", Memo("A")}, {Copy("2", ".txt"), Memo("B")}});
    ASSERT_TRUE(m.merge.MergeConflictCopies().logWritten);
    ASSERT_EQ(m.dir.read("memodata/memo.csv"), Log({one, a2, L(d1, "B", 3)}));
    EXPECT_EQ(m.base(), Log({one}));
    // Its line carries the title typed there, not the memo's first line.
    m.dir.write("memodata/" + Copy("memo", ".csv"), Log({one, L(d1, "B as typed", 2)}));
    ASSERT_FALSE(m.merge.MergeConflictCopies().failed);
    EXPECT_EQ(m.dir.read("memodata/memo.csv"), Log({one, a2, L(d1, "B as typed", 3)}));
    EXPECT_EQ(m.memos(), (Files{{"2.txt", Memo("A")}, {"3.txt", Memo("B")}}));
}

TEST(SyncMergeTest, AStartShowingItsRowsFirstMergesWhenItFinishes)
{
    // The rows come from the log as it stands; the copy is merged once the
    // window has shown them, and the list is read again.
    Machine m;
    const std::string one = L(d0, "one", 1), a2 = L(d1, "A", 2);
    m.layOut(Lines{one}, {one, a2}, 2, {{"2.txt", Memo("A")}, {Copy("2", ".txt"), Memo("B")}});
    ASSERT_TRUE(m.scene.catalogue.StartUpListFirst());
    EXPECT_TRUE(m.dir.exists("memodata/" + Copy("2", ".txt")));
    EXPECT_EQ(m.dir.read("memodata/memo.csv"), Log({one, a2}));
    ASSERT_TRUE(m.scene.catalogue.FinishStartUp());
    EXPECT_EQ(m.dir.read("memodata/memo.csv"), Log({one, a2, L(d1, "B", 3)}));
    EXPECT_EQ(m.memos(), (Files{{"2.txt", Memo("A")}, {"3.txt", Memo("B")}}));
    EXPECT_FALSE(m.scene.catalogue.FinishStartUp());
}

TEST(SyncMergeTest, AStartShowingItsRowsFirstWithoutALogRunsWholeAsAStart)
{
    // Nothing to show first: the same files, the same boxes in the same order.
    Machine whole, listFirst;
    for (Machine* m : {&whole, &listFirst}) {
        m->dir.write("memo.ini", Ini(1, "ぱたぱたノート"));
        m->dir.write("memodata/1.txt", Memo("one"));
        m->dir.write("memodata/" + Copy("memo", ".csv"), Log({L(d0, "one", 1)}));
        m->dir.write("memodata/" + Copy("1", ".txt"), Memo("other"));
    }
    whole.scene.catalogue.StartUp();
    EXPECT_FALSE(listFirst.scene.catalogue.StartUpListFirst());
    EXPECT_EQ(test::Snapshot(listFirst.dir), test::Snapshot(whole.dir));
    ASSERT_EQ(listFirst.scene.ui.boxes.size(), whole.scene.ui.boxes.size());
    for (std::size_t i = 0; i < whole.scene.ui.boxes.size(); ++i)
        EXPECT_EQ(listFirst.scene.ui.boxes[i].text, whole.scene.ui.boxes[i].text);
    EXPECT_EQ(listFirst.scene.catalogue.listLoadedFromLog(),
              whole.scene.catalogue.listLoadedFromLog());
}

TEST(SyncMergeTest, SettingsTakeTheHighestNumberTheNewerCaptionAndKeepThisMachinesEditor)
{
    const std::string copy = Copy("memo", ".ini");
    struct Case
    {
        const char* name;
        std::string ours;
        long long ourTime;
        std::string theirs;
        long long theirTime;
        std::string merged;
    };
    const Case cases[] = {
        {"theirs newer, higher", Ini(5, "ここ"), kNoon, Ini(7, "あちら", "/usr/bin/vim"),
         kNoon + 60, Ini(7, "あちら")},
        {"theirs older, higher", Ini(5, "ここ"), kNoon, Ini(7, "あちら"), kNoon - 60,
         Ini(7, "ここ")},
        {"theirs newer, lower", Ini(9, "ここ"), kNoon, Ini(7, "あちら"), kNoon + 60,
         Ini(9, "あちら")},
        {"the same time: ours", Ini(5, "ここ"), kNoon, Ini(5, "あちら"), kNoon, Ini(5, "ここ")},
        // An editor that saved with LF: every line it did not change keeps its bytes.
        {"lines ended by LF", "[EDITOR]\nNOTEPAD.EXE\n[NUMBER]\n5\n[TITLE]\nhere\n", kNoon,
         Ini(8, "there"), kNoon + 1,
         "[EDITOR]\r\nNOTEPAD.EXE\r\n[NUMBER]\r\n8\r\n[TITLE]\r\nthere\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        m.layOut(Lines{}, {}, 1, {});
        m.dir.write("memo.ini", c.ours);
        SetTime(m.dir.file("memo.ini"), c.ourTime);
        m.dir.write(copy, c.theirs);
        SetTime(m.dir.file(copy), c.theirTime);
        m.scene.store.EditorCommand = "NOTEPAD.EXE";
        const std::string log = m.dir.read("memodata/memo.csv");
        EXPECT_TRUE(m.scene.catalogue.MergeSyncCopies() == false);
        EXPECT_EQ(m.dir.read("memo.ini"), c.merged);
        EXPECT_FALSE(m.dir.exists(copy));
        EXPECT_EQ(m.dir.names("trash"), std::set<std::string>{copy});
        EXPECT_EQ(m.dir.read("memodata/memo.csv"), log);
        EXPECT_EQ(m.scene.ui.boxes.size(), 0u);
        // MAIN's caption follows the file.
        if (c.merged != c.ours) {
            EXPECT_EQ(m.scene.ui.caption, *m.scene.store.ReadSetting(Setting::Title));
        }
    }

    // The settings file another machine won with: its editor is a path there.
    Machine m;
    m.layOut(Lines{}, {}, 1, {});
    m.dir.write("memo.ini", Ini(4, "ここ", "/usr/bin/emacs"));
    m.dir.write(copy, Ini(4, "ここ", "NOTEPAD.EXE"));
    m.scene.store.EditorCommand = "NOTEPAD.EXE";
    m.scene.catalogue.MergeSyncCopies();
    EXPECT_EQ(m.dir.read("memo.ini"), Ini(4, "ここ", "NOTEPAD.EXE"));
}

TEST(SyncMergeTest, LeavesAloneEveryNameThatIsNoCopyOfTheProgramsFiles)
{
    Machine m;
    const std::string log = Log({L(d0, "one", 1)});
    m.layOut(Lines{}, {L(d0, "one", 1)}, 1, {{"1.txt", Memo("one")}});
    const std::string others[] = {
        "memodata/" + Copy("notes", ".txt"),
        "memodata/" + Copy("042", ".txt"),
        "memodata/" + Copy("40000", ".txt"),
        "memodata/" + Copy("memo", ".ini"), // beside the log, not the settings file
        Copy("memo", ".csv"),               // beside the settings file, not the log
        Copy("memowork", ".txt"),
        "memodata/2.sync-conflict-20261220-165741-xgywunu.txt",
        "memodata/2.sync-conflict-2026122-165741-XGYWUNU.txt",
        "memodata/." + Copy("memo", ".csv") + ".tmp1-1",
    };
    for (const std::string& name : others)
        m.dir.write(name, "not ours\r\n");
    // A folder and a link named as copies are no files to merge.
    m.dir.makeFolder("memodata/" + Copy("3", ".txt"));
    ASSERT_EQ(::symlink("../memo.ini", m.dir.file("memodata/" + Copy("memo", ".csv")).c_str()), 0);
    const test::Tree before = test::Snapshot(m.dir);
    const SyncMergeOutcome outcome = m.merge.MergeConflictCopies();
    EXPECT_EQ(outcome.copiesFound, 0);
    EXPECT_FALSE(outcome.failed);
    EXPECT_EQ(test::Snapshot(m.dir), before);
    EXPECT_FALSE(m.merge.HasConflictCopies());
}

TEST(SyncMergeTest, TheBaseIsTheLogAtAFirstStartAndAsFollowedNeverThisRunsOwnWrites)
{
    Machine m;
    const std::string one = L(d0, "one", 1);
    m.dir.write("memodata/memo.csv", Log({one}));
    m.dir.write("memodata/1.txt", Memo("one"));
    m.dir.write("memo.ini", Ini(1, "ぱたぱたノート"));
    m.scene.catalogue.StartUp();
    EXPECT_EQ(m.base(), Log({one}));

    // This run's store: the other machine has not seen it.
    m.dir.write("memowork.txt", Memo("two"));
    m.scene.ui.title = "two";
    m.scene.catalogue.StoreMemo();
    ASSERT_EQ(m.dir.read("memodata/memo.csv"), Log({one, L("26/12/20", "two", 2)}));
    EXPECT_EQ(m.base(), Log({one}));

    // A log the other machine wrote, with this store and one of its own.
    const std::string theirs = Log({one, L("26/12/20", "two", 2), L("26/12/20", "three", 3)});
    m.dir.write("memodata/3.txt", Memo("three"));
    m.dir.write("memodata/memo.csv", theirs);
    int keep = 1;
    ASSERT_TRUE(m.scene.catalogue.ListBehindLog());
    ASSERT_TRUE(m.scene.catalogue.FollowLog(keep));
    EXPECT_EQ(m.base(), theirs);

    // A later start keeps the base it has: the log may hold stores not yet seen there.
    m.dir.write("memodata/memo.csv", Log({one}));
    m.scene.catalogue.StartUp();
    EXPECT_EQ(m.base(), theirs);
}

TEST(SyncMergeTest, AStoreOntoALogTheEngineBroughtBeforeTheListFollowedIsNoBase)
{
    Machine m;
    const std::string one = L(d0, "one", 1), a1 = L(d1, "A-1", 2), b1 = L(d1, "B-1", 3);
    m.dir.write("memodata/memo.csv", Log({one}));
    m.dir.write("memodata/1.txt", Memo("one"));
    m.dir.write("memo.ini", Ini(1, "ぱたぱたノート"));
    m.scene.catalogue.StartUp();
    // The other machine's store arrives, and this machine stores before its
    // list follows: the store appends to the log the engine brought.
    m.dir.write("memodata/2.txt", Memo("A-1"));
    m.dir.write("memodata/memo.csv", Log({one, a1}));
    m.dir.write("memo.ini", Ini(2, "ぱたぱたノート"));
    m.dir.write("memowork.txt", Memo("B-1"));
    m.scene.ui.title = "B-1";
    m.scene.catalogue.StoreMemo();
    ASSERT_EQ(m.dir.read("memodata/memo.csv"), Log({one, a1, b1}));
    int keep = -1;
    ASSERT_TRUE(m.scene.catalogue.ListBehindLog());
    ASSERT_TRUE(m.scene.catalogue.FollowLog(keep));
    ASSERT_EQ(m.scene.grid.Rows(), 4);
    // The other machine never saw that log: it is no base.
    EXPECT_EQ(m.base(), Log({one}));

    // Its next log wins the file: this machine's memo keeps its line.
    const std::string a2 = L(d1, "A-2", 4);
    m.dir.write("memodata/" + Copy("memo", ".csv"), m.dir.read("memodata/memo.csv"));
    m.dir.write("memodata/4.txt", Memo("A-2"));
    m.dir.write("memodata/memo.csv", Log({one, a1, a2}));
    m.scene.catalogue.MergeSyncCopies();
    EXPECT_EQ(m.dir.read("memodata/memo.csv"), Log({one, a1, a2, b1}));
}

TEST(SyncMergeTest, AMemoDeletedHereStaysDeletedWhateverLogBringsItBack)
{
    // The base was kept before memo 2 was stored: against it, a log that still
    // holds memo 2's line reads as the other machine's addition.
    Machine m;
    m.scene.catalogue.setTrash(&m.trash);
    const std::string one = L(d0, "one", 1), two = L(d1, "two", 2), three = L(d1, "three", 3);
    m.layOut(Lines{one}, {one, two, three}, 3,
             {{"1.txt", Memo("one")}, {"2.txt", Memo("two")}, {"3.txt", Memo("three")}});
    m.scene.catalogue.StartUp();
    m.scene.grid.selectRows(2, 2);
    m.scene.ui.answers.push_back(true);
    m.scene.catalogue.DeleteSelected();
    ASSERT_EQ(m.dir.read("memodata/memo.csv"), Log({one, three}));

    auto follow = [&m] {
        int keep = -1;
        if (m.scene.catalogue.MergeSyncCopies() || m.scene.catalogue.ListBehindLog()) {
            ASSERT_TRUE(m.scene.catalogue.FollowLog(keep));
        }
    };
    // The other machine's log, written before it saw the delete, wins the file;
    // ours is the copy.
    const std::string four = L(d1, "four", 4);
    m.dir.write("memodata/" + Copy("memo", ".csv"), Log({one, three}));
    m.dir.write("memodata/4.txt", Memo("four"));
    m.dir.write("memodata/memo.csv", Log({one, two, three, four}));
    follow();
    EXPECT_EQ(m.dir.read("memodata/memo.csv"), Log({one, three, four}));
    EXPECT_EQ(m.scene.grid.Rows(), 4);

    // Its next log comes without a conflict: the line goes again, and the list
    // never shows it.
    const std::string five = L(d1, "five", 5);
    m.dir.write("memodata/5.txt", Memo("five"));
    m.dir.write("memodata/memo.csv", Log({one, two, three, four, five}));
    follow();
    EXPECT_EQ(m.dir.read("memodata/memo.csv"), Log({one, three, four, five}));
    ASSERT_EQ(m.scene.grid.Rows(), 5);
    for (int r = 1; r < m.scene.grid.Rows(); ++r)
        EXPECT_NE(std::string(m.scene.grid.cell(r, 2)), "2.txt");

    // Its memo file back (restored, or edited on the other machine): listed again.
    m.dir.write("memodata/2.txt", Memo("two"));
    m.dir.write("memodata/memo.csv", Log({one, two, three, four, five}));
    follow();
    EXPECT_EQ(m.dir.read("memodata/memo.csv"), Log({one, two, three, four, five}));
}

TEST(SyncMergeTest, AFollowedLogLosesAStaleTwinOnlyWhenBothMemosStayListed)
{
    // The other machine merged with a log copy older than a move: "A 20.txt"
    // still stands beside "A 21.txt", and 20.txt holds B.
    Machine m;
    const std::string one = L(d0, "one", 1), a21 = L(d1, "A", 21), a20 = L(d1, "A", 20),
                      b20 = L(d1, "B", 20);
    m.layOut(Lines{one}, {one}, 21, {{"1.txt", Memo("one")}, {"20.txt", Memo("B")}});
    m.scene.catalogue.StartUp();
    auto follow = [&m](const std::string& log) {
        m.dir.write("memodata/memo.csv", log);
        int keep = -1;
        if (m.scene.catalogue.MergeSyncCopies() || m.scene.catalogue.ListBehindLog()) {
            ASSERT_TRUE(m.scene.catalogue.FollowLog(keep));
        }
    };
    // 21.txt has not come yet: nothing tells which line is wrong.
    follow(Log({one, a21, a20, b20}));
    EXPECT_EQ(m.dir.read("memodata/memo.csv"), Log({one, a21, a20, b20}));
    // It came.
    m.dir.write("memodata/21.txt", Memo("A"));
    follow(Log({one, a21, a20, b20, L(d1, "C", 22)}));
    EXPECT_EQ(m.dir.read("memodata/memo.csv"), Log({one, a21, b20, L(d1, "C", 22)}));
    EXPECT_EQ(m.scene.grid.Rows(), 5);

    // Twins that each open their own memo stay, as does a file two lines name
    // without a twin to stand for the other.
    const std::string x30 = L(d1, "X", 30), x31 = L(d1, "X", 31), y31 = L(d1, "Y", 31);
    m.dir.write("memodata/30.txt", Memo("X"));
    m.dir.write("memodata/31.txt", Memo("X"));
    const std::string kept = Log({one, a21, b20, x30, x31, y31});
    follow(kept);
    EXPECT_EQ(m.dir.read("memodata/memo.csv"), kept);
}

TEST(SyncMergeTest, ALaterRunKnowsTheMemosDeletedHere)
{
    Machine m;
    m.scene.catalogue.setTrash(&m.trash);
    const std::string one = L(d0, "one", 1), two = L(d1, "two", 2), three = L(d1, "three", 3);
    m.layOut(Lines{one}, {one, two}, 2, {{"1.txt", Memo("one")}, {"2.txt", Memo("two")}});
    m.scene.catalogue.StartUp();
    m.scene.grid.selectRows(2, 2);
    m.scene.ui.answers.push_back(true);
    m.scene.catalogue.DeleteSelected();
    ASSERT_EQ(m.dir.read("memodata/memo.csv"), Log({one}));

    // The program quits; at its next start the other machine's older log is in
    // conflict with ours.
    SyncMerge later(m.scene.store, m.state.path(), &m.trash);
    later.setDateOf(UtcDate);
    m.dir.write("memodata/" + Copy("memo", ".csv"), Log({one}));
    m.dir.write("memodata/3.txt", Memo("three"));
    m.dir.write("memodata/memo.csv", Log({one, two, three}));
    const SyncMergeOutcome outcome = later.MergeConflictCopies();
    EXPECT_FALSE(outcome.failed) << outcome.message;
    EXPECT_EQ(m.dir.read("memodata/memo.csv"), Log({one, three}));
}

TEST(SyncMergeTest, ACopyBothMachinesMovedIsListedOnceUnderTheLowerNumber)
{
    // Both machines merge the same copy of memo 2 before either sees the
    // other's merge. Here "[NUMBER]" is 5: B goes to 6.txt.
    Machine m;
    const std::string one = L(d0, "one", 1), a2 = L(d1, "A", 2), b2 = L(d1, "B", 2);
    m.layOut(Lines{one}, {one, a2}, 5,
             {{"1.txt", Memo("one")}, {"2.txt", Memo("A")}, {Copy("2", ".txt"), Memo("B")}});
    m.dir.write("memodata/" + Copy("memo", ".csv"), Log({one, b2}));
    ASSERT_FALSE(m.merge.MergeConflictCopies().failed);
    ASSERT_EQ(m.dir.read("memodata/6.txt"), Memo("B"));
    m.scene.catalogue.StartUp();
    auto follow = [&m](const std::string& log) {
        m.dir.write("memodata/memo.csv", log);
        int keep = -1;
        m.scene.catalogue.MergeSyncCopies();
        ASSERT_TRUE(m.scene.catalogue.FollowLog(keep));
    };

    // The other machine's merge put it at 7.txt: that one is the other
    // machine's to take away, not ours.
    m.dir.write("memodata/7.txt", Memo("B"));
    const std::string higher = Log({one, a2, L(d1, "B", 6), L(d1, "B", 7)});
    follow(higher);
    EXPECT_EQ(m.dir.read("memodata/memo.csv"), higher);
    EXPECT_TRUE(m.dir.exists("memodata/6.txt"));

    // Its merge put it at 5.txt ("[NUMBER]" was 4 there): ours is the duplicate.
    m.dir.remove("memodata/7.txt");
    m.dir.write("memodata/5.txt", Memo("B"));
    follow(Log({one, a2, L(d1, "B", 5), L(d1, "B", 6)}));
    EXPECT_EQ(m.dir.read("memodata/memo.csv"), Log({one, a2, L(d1, "B", 5)}));
    EXPECT_FALSE(m.dir.exists("memodata/6.txt"));
    EXPECT_EQ(m.scene.grid.Rows(), 4);
    EXPECT_EQ(m.dir.read("trash/6.txt"), Memo("B"));
}

TEST(SyncMergeTest, AnUndoneDeleteIsNoDeleteForTheMerge)
{
    Machine m;
    m.scene.catalogue.setTrash(&m.trash);
    const std::string one = L(d0, "one", 1), two = L(d1, "two", 2);
    m.layOut(Lines{one}, {one, two}, 2, {{"1.txt", Memo("one")}, {"2.txt", Memo("two")}});
    m.scene.catalogue.StartUp();
    m.scene.grid.selectRows(2, 2);
    m.scene.ui.answers.push_back(true);
    m.scene.catalogue.DeleteSelected();
    m.scene.catalogue.UndoDelete();
    ASSERT_EQ(m.dir.read("memodata/memo.csv"), Log({one, two}));
    // Gone meanwhile by another hand: the line is no longer this run's to drop.
    m.dir.remove("memodata/2.txt");
    EXPECT_FALSE(m.scene.catalogue.MergeSyncCopies());
    EXPECT_EQ(m.dir.read("memodata/memo.csv"), Log({one, two}));
}

TEST(SyncMergeTest, AStartUpMergesBeforeTheListIsRead)
{
    Machine m;
    const std::string one = L(d0, "one", 1);
    m.layOut(Lines{one}, {one, L(d1, "A", 2)}, 2,
             {{"1.txt", Memo("one")}, {"2.txt", Memo("A")}, {Copy("2", ".txt"), Memo("B")}});
    m.dir.write("memodata/" + Copy("memo", ".csv"), Log({one, L(d1, "B", 2)}));
    m.scene.catalogue.StartUp();
    EXPECT_EQ(m.scene.ui.boxes.size(), 0u);
    ASSERT_EQ(m.scene.grid.Rows(), 4);
    EXPECT_EQ(m.scene.grid.cell(3, 1), "B");
    EXPECT_EQ(m.scene.grid.cell(3, 2), "3.txt");
    EXPECT_EQ(m.dir.read("memodata/3.txt"), Memo("B"));
    // The list is the log: a delete then rewrites nothing else.
    EXPECT_FALSE(m.scene.catalogue.ListBehindLog());
}

TEST(SyncMergeTest, WithoutATrashMergedCopiesAreDeleted)
{
    Machine m;
    m.trash.takes = false;
    const std::string one = L(d0, "one", 1);
    m.layOut(Lines{one}, {one}, 1, {{"1.txt", Memo("one")}});
    m.dir.write("memodata/" + Copy("memo", ".csv"), Log({one, L(d1, "two", 2)}));
    m.dir.write("memodata/2.txt", Memo("two"));
    const SyncMergeOutcome outcome = m.merge.MergeConflictCopies();
    EXPECT_EQ(outcome.message, "");
    EXPECT_EQ(outcome.copiesMerged, 1);
    EXPECT_EQ(m.dir.names("memodata"), (std::set<std::string>{"1.txt", "2.txt", "memo.csv"}));
    EXPECT_EQ(m.dir.read("memodata/memo.csv"), Log({one, L(d1, "two", 2)}));
}

TEST(SyncMergeTest, AMergeThatCannotBeFinishedChangesNothingAndSaysWhy)
{
    const std::string one = L(d0, "one", 1);
    Machine m;
    // Every number is taken: the copy's memo has none to move to.
    m.layOut(Lines{one}, {one, L(d1, "A", 2), L(d1, "last", 32767)}, 2,
             {{"2.txt", Memo("A")}, {Copy("2", ".txt"), Memo("B")}});
    m.dir.write("memodata/" + Copy("memo", ".csv"), Log({one, L(d1, "B", 2)}));
    const test::Tree before = test::Snapshot(m.dir);
    const std::string base = m.base();
    EXPECT_FALSE(m.scene.catalogue.MergeSyncCopies());
    EXPECT_EQ(test::Snapshot(m.dir), before);
    EXPECT_EQ(m.base(), base);
    ASSERT_EQ(m.scene.ui.boxes.size(), 1u);
    EXPECT_EQ(m.scene.ui.boxes[0],
              test::Told("メモ番号が 32767 に達していて、「" + Copy("2", ".txt") +
                         "」に新しい番号を付けられないので、競合コピーをまとめられませんでした。"
                         "ファイルはどれも元のままです。"));
    // Tried again at the next change of the folder, and not said twice.
    EXPECT_FALSE(m.scene.catalogue.MergeSyncCopies());
    EXPECT_EQ(m.scene.ui.boxes.size(), 1u);
}

// Another program's work, done once, right when the merge opens its log's temporary.
class WhileTheLogIsRewritten : public test::ForwardingFileSystem
{
public:
    std::function<void()> meanwhile;
    bool done = false;
    int open(const std::string& path, int flags, mode_t mode, int& fd) override
    {
        if (!done && (flags & O_CREAT) && path.find("/.memo.csv.tmp") != std::string::npos) {
            done = true;
            meanwhile();
        }
        return ForwardingFileSystem::open(path, flags, mode, fd);
    }
};

TEST(SyncMergeTest, ALogChangedRightBeforeItsRewriteIsMergedAgain)
{
    // The other machine's next save lands while the merge writes its temporary.
    WhileTheLogIsRewritten disk;
    Machine m(disk);
    const std::string one = L(d0, "one", 1), two = L(d1, "two", 2), three = L(d1, "three", 3);
    m.layOut(Lines{one}, {one}, 1, {});
    m.dir.write("memodata/" + Copy("memo", ".csv"), Log({one, two}));
    disk.meanwhile = [&] { test::WriteBytes(m.dir.file("memodata/memo.csv"), Log({one, three})); };
    const SyncMergeOutcome outcome = m.merge.MergeConflictCopies();
    EXPECT_FALSE(outcome.failed);
    EXPECT_TRUE(disk.done);
    EXPECT_EQ(m.dir.read("memodata/memo.csv"), Log({one, three, two}));
}

TEST(SyncMergeTest, AMovedMemosNumberTheEngineFillsMeanwhileKeepsTheOtherMemo)
{
    // While the merge writes its log, the engine brings the other machine's
    // memo 3 (a store there) over the name the merge just gave memo B, and its
    // log: the merge plans again, and takes back only what is still its copy.
    WhileTheLogIsRewritten disk;
    Machine m(disk);
    const std::string one = L(d0, "one", 1), a2 = L(d1, "A", 2), b2 = L(d1, "B", 2),
                      c3 = L(d1, "C", 3);
    m.layOut(Lines{one}, {one, a2}, 2,
             {{"1.txt", Memo("one")}, {"2.txt", Memo("A")}, {Copy("2", ".txt"), Memo("B")}});
    m.dir.write("memodata/" + Copy("memo", ".csv"), Log({one, b2}));
    const std::string folder = m.dir.file("memodata");
    disk.meanwhile = [&] {
        test::WriteBytes(folder + "/.syncthing.3.txt.tmp", Memo("C"));
        ::rename((folder + "/.syncthing.3.txt.tmp").c_str(), (folder + "/3.txt").c_str());
        test::WriteBytes(folder + "/memo.csv", Log({one, a2, c3}));
    };
    const SyncMergeOutcome outcome = m.merge.MergeConflictCopies();
    EXPECT_TRUE(disk.done);
    EXPECT_FALSE(outcome.failed) << outcome.message;
    EXPECT_EQ(m.memos(), (Files{{"1.txt", Memo("one")},
                                {"2.txt", Memo("A")},
                                {"3.txt", Memo("C")},
                                {"4.txt", Memo("B")}}));
    EXPECT_EQ(m.dir.read("memodata/memo.csv"), Log({one, a2, c3, L(d1, "B", 4)}));
}

TEST(SyncMergeTest, AMovedMemoSkipsTheNumberOfAMemoTheEngineIsBringingIn)
{
    // The engine renames its temporary over whatever takes 3.txt meanwhile.
    Machine m;
    const std::string one = L(d0, "one", 1), a2 = L(d1, "A", 2), b2 = L(d1, "B", 2);
    m.layOut(Lines{one}, {one, a2}, 2,
             {{"1.txt", Memo("one")}, {"2.txt", Memo("A")}, {Copy("2", ".txt"), Memo("B")}});
    m.dir.write("memodata/.syncthing.3.txt.tmp", "half of C");
    m.dir.write("memodata/" + Copy("memo", ".csv"), Log({one, b2}));
    const SyncMergeOutcome outcome = m.merge.MergeConflictCopies();
    EXPECT_FALSE(outcome.failed) << outcome.message;
    EXPECT_EQ(m.dir.read("memodata/4.txt"), Memo("B"));
    EXPECT_FALSE(m.dir.exists("memodata/3.txt"));
    EXPECT_EQ(m.dir.read("memodata/memo.csv"), Log({one, a2, L(d1, "B", 4)}));
}

// The size a file named so has, as fstat tells it: past what any read takes.
class ALyingSize : public test::ForwardingFileSystem
{
public:
    std::string name; // of the file that lies; none when empty
    int open(const std::string& path, int flags, mode_t mode, int& fd) override
    {
        const int e = ForwardingFileSystem::open(path, flags, mode, fd);
        if (e == 0 && !name.empty() && path.size() >= name.size() &&
            path.compare(path.size() - name.size(), name.size(), name) == 0)
            m_lying.insert(fd);
        return e;
    }
    int close(int fd) override
    {
        m_lying.erase(fd);
        return ForwardingFileSystem::close(fd);
    }
    int fstat(int fd, struct stat& st) override
    {
        const int e = ForwardingFileSystem::fstat(fd, st);
        if (e == 0 && m_lying.count(fd))
            st.st_size = static_cast<off_t>(LogLines::kMaxBytes);
        return e;
    }

private:
    std::set<int> m_lying;
};

TEST(SyncMergeTest, AFileNamedAsACopyOfTheLogOrSettingsThatIsNoneIsLeftAndNeverMerged)
{
    const std::string one = L(d0, "one", 1), two = L(d1, "two", 2), three = L(d1, "three", 3);
    const std::string logCopy = Copy("memo", ".csv");
    const std::string header = MemoStore::LogHeaderBytes();
    const std::string nuls(1024 * 1024, '\0');
    struct Case
    {
        const char* name;
        std::string file; // beside memo.ini when it ends so, else in memodata/
        std::string bytes;
        bool sizeLies = false;
    };
    const Case cases[] = {
        {"a megabyte of NULs", Copy("memo", ".csv", "170000"), nuls},
        {"a header of NULs", Copy("memo", ".csv", "170000"),
         std::string(header.size(), '\0') + "\r\n" + two + "\r\n"},
        {"one line that is no header", Copy("memo", ".csv", "170000"), "odd\r\n"},
        {"an empty file", Copy("memo", ".csv", "170000"), ""},
        {"the header and a NUL later", Copy("memo", ".csv", "170000"), Log({two}) + nuls},
        {"the header with more on its line", Copy("memo", ".csv", "170000"),
         header + "x\r\n" + two + "\r\n"},
        {"a log past what the store reads", Copy("memo", ".csv", "170000"), Log({two}), true},
        {"settings of NULs", Copy("memo", ".ini"), nuls},
        {"settings past what the store reads", Copy("memo", ".ini"),
         Ini(9, "よそ") + std::string(SettingsMaxBytes, ' ')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ALyingSize disk;
        Machine m(disk);
        m.layOut(Lines{one}, {one}, 1, {{"1.txt", Memo("one")}});
        const bool settings = c.file.ends_with(".ini");
        const std::string at = settings ? c.file : "memodata/" + c.file;
        m.dir.write(at, c.bytes);
        if (c.sizeLies)
            disk.name = "/" + c.file;
        // A real copy of the log beside it is merged as ever.
        m.dir.write("memodata/" + logCopy, Log({one, three}));
        const std::string ini = m.dir.read("memo.ini");
        const SyncMergeOutcome outcome = m.merge.MergeConflictCopies();
        EXPECT_FALSE(outcome.failed);
        EXPECT_EQ(outcome.message, "");
        EXPECT_EQ(outcome.copiesFound, 1);
        EXPECT_EQ(outcome.notCopies, std::vector<std::string>{c.file});
        EXPECT_EQ(m.dir.read("memodata/memo.csv"), Log({one, three}));
        EXPECT_EQ(m.dir.read("memo.ini"), ini);
        EXPECT_EQ(m.dir.read(at), c.bytes);
        EXPECT_EQ(m.dir.names("trash"), std::set<std::string>{logCopy});
        // It holds back no base: the base follows the log the engine brings.
        m.dir.write("memodata/memo.csv", Log({one, two, three}));
        m.merge.KeepLogAsBase();
        EXPECT_EQ(m.base(), Log({one, two, three}));
        // Nor is it told of at every change.
        const SyncMergeOutcome again = m.merge.MergeConflictCopies();
        EXPECT_EQ(again.copiesFound, 0);
        EXPECT_EQ(again.message, "");
        EXPECT_FALSE(again.logWritten);
        EXPECT_EQ(m.dir.read(at), c.bytes);
    }
}

TEST(SyncMergeTest, TwoCopiesGivenNewNumbersInOneMergeTakeANumberEach)
{
    // Copy 2's memo B moves to 4 with its line; copy 3's memo, also titled B,
    // has no line: 4 is taken by then, though its line names a file not yet there.
    Machine m;
    const std::string one = L(d0, "one", 1), a2 = L(d1, "A", 2), b2 = L(d1, "B", 2),
                      c3 = L(d1, "C", 3);
    const std::string otherB = Cp932("B") + "\r\nanother B\r\n";
    const std::string copy2 = Copy("2", ".txt"), copy3 = Copy("3", ".txt");
    m.layOut(Lines{one}, {one, a2, b2, c3}, 3,
             {{"1.txt", Memo("one")},
              {"2.txt", Memo("A")},
              {copy2, Memo("B")},
              {"3.txt", Memo("C")},
              {copy3, otherB}});
    const SyncMergeOutcome outcome = m.merge.MergeConflictCopies();
    EXPECT_FALSE(outcome.failed);
    EXPECT_EQ(outcome.message, "");
    EXPECT_EQ(outcome.renumbered, (std::vector<std::pair<std::string, std::string>>{
                                      {copy2, "4.txt"}, {copy3, "5.txt"}}));
    EXPECT_EQ(m.memos(), (Files{{"1.txt", Memo("one")},
                                {"2.txt", Memo("A")},
                                {"3.txt", Memo("C")},
                                {"4.txt", Memo("B")},
                                {"5.txt", otherB}}));
    EXPECT_EQ(m.dir.read("memodata/memo.csv"), Log({one, a2, L(d1, "B", 4), c3, L(d1, "B", 5)}));
    EXPECT_EQ(m.dir.read("memo.ini"), Ini(5, "ぱたぱたノート"));
    EXPECT_EQ(m.dir.names("trash"), (std::set<std::string>{copy2, copy3}));
}

TEST(SyncMergeTest, AMovedMemoTakesTheNumberOfATemporaryLeftForMoreThanADay)
{
    // The engine gave that transfer up: it renames nothing over 3.txt.
    Machine m;
    const std::string one = L(d0, "one", 1), a2 = L(d1, "A", 2), b2 = L(d1, "B", 2);
    m.layOut(Lines{one}, {one, a2}, 2,
             {{"1.txt", Memo("one")}, {"2.txt", Memo("A")}, {Copy("2", ".txt"), Memo("B")}});
    m.dir.write("memodata/~syncthing~3.txt.tmp", "half of C");
    SetTime(m.dir.file("memodata/~syncthing~3.txt.tmp"), std::time(nullptr) - 2 * kDay);
    m.dir.write("memodata/" + Copy("memo", ".csv"), Log({one, b2}));
    const SyncMergeOutcome outcome = m.merge.MergeConflictCopies();
    EXPECT_FALSE(outcome.failed) << outcome.message;
    EXPECT_EQ(m.dir.read("memodata/3.txt"), Memo("B"));
    EXPECT_EQ(m.dir.read("memodata/~syncthing~3.txt.tmp"), "half of C");
    EXPECT_EQ(m.dir.read("memodata/memo.csv"), Log({one, a2, L(d1, "B", 3)}));
}

TEST(SyncMergeTest, EveryFailedCallLeavesOldBytesOrNewAndEveryMemoInReach)
{
    const std::string one = L(d0, "one", 1), a2 = L(d1, "A", 2), b2 = L(d1, "B", 2);
    const std::string logCopy = Copy("memo", ".csv"), memoCopy = Copy("2", ".txt"),
                      iniCopy = Copy("memo", ".ini");
    const std::string oldLog = Log({one, a2}), newLog = Log({one, a2, L(d1, "B", 3)});
    const std::string oldIni = Ini(2, "ここ"), newIni = Ini(3, "あちら");
    auto layOut = [&](Machine& m) {
        m.layOut(Lines{one}, {one, a2}, 2,
                 {{"1.txt", Memo("one")}, {"2.txt", Memo("A")}, {memoCopy, Memo("B")}});
        m.dir.write("memodata/" + logCopy, Log({one, b2}));
        m.dir.write("memo.ini", oldIni);
        SetTime(m.dir.file("memo.ini"), kNoon);
        m.dir.write(iniCopy, Ini(2, "あちら"));
        SetTime(m.dir.file(iniCopy), kNoon + 1);
        m.scene.store.EditorCommand = "NOTEPAD.EXE";
    };
    test::ForEachCallFault([&](test::FaultRun& run) {
        Machine m(run.fs());
        layOut(m);
        const std::string oldBase = m.base();
        run.start();
        const SyncMergeOutcome outcome = m.merge.MergeConflictCopies();
        run.stop();
        if (!run.fault()) {
            ASSERT_EQ(outcome.message, "");
            ASSERT_EQ(m.dir.read("memodata/memo.csv"), newLog);
            ASSERT_EQ(m.dir.read("memo.ini"), newIni);
            return;
        }
        const std::string log = m.dir.read("memodata/memo.csv");
        const std::string ini = m.dir.read("memo.ini");
        ASSERT_TRUE(log == oldLog || log == newLog) << log;
        // Or, when the settings copy could not be seen, past the memo moved.
        const bool copySeen = ini == oldIni || ini == newIni;
        EXPECT_TRUE(copySeen || (ini == Ini(3, "ここ") && m.dir.exists(iniCopy))) << ini;
        // Memo B is in its copy or listed as 3.txt; A and one never move.
        EXPECT_EQ(m.dir.read("memodata/1.txt"), Memo("one"));
        EXPECT_EQ(m.dir.read("memodata/2.txt"), Memo("A"));
        if (log == newLog) {
            EXPECT_EQ(m.dir.read("memodata/3.txt"), Memo("B"));
        } else {
            EXPECT_EQ(m.dir.read("memodata/" + memoCopy), Memo("B"));
            EXPECT_EQ(m.dir.read("memodata/" + logCopy), Log({one, b2}));
            EXPECT_EQ(m.base(), oldBase);
        }
        // The outcome tells what is on disk.
        EXPECT_EQ(outcome.logWritten, log == newLog);
        EXPECT_EQ(outcome.settingsWritten, ini != oldIni);
        if (run.killed())
            return;
        EXPECT_EQ(outcome.failed, log == oldLog);
        if (log == oldLog) {
            EXPECT_NE(outcome.message.find("ファイルはどれも元のままです。"), std::string::npos)
                << outcome.message;
            EXPECT_EQ(ini, oldIni);
            EXPECT_FALSE(m.dir.exists("memodata/3.txt"));
        } else if (ini == oldIni) {
            EXPECT_NE(outcome.message.find("設定ファイル memo.ini を書き換えられなかった"),
                      std::string::npos)
                << outcome.message;
            EXPECT_TRUE(m.dir.exists(iniCopy));
        }
        // No temporary is left behind.
        for (const std::string& name : m.dir.names("memodata"))
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
        for (const std::string& name : m.dir.names(""))
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    });
}

} // namespace
} // namespace patapata
