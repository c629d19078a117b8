// Two machines on one catalogue, their files carried between them by hand as
// a sync engine would, each with the program's commands and its own records.
#include "catalogue/sync/SyncMerge.h"
#include "catalogue/commands/Catalogue.h"
#include "catalogue/sync/Ledger.h"
#include "store/MemoStore.h"
#include "support/Bytes.h"
#include "support/CatalogueScene.h"
#include "support/FakeTrash.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace patapata {
namespace {

using Files = std::map<std::string, std::string>;
const std::string kTag = ".sync-conflict-20261220-165741-XGYWUNU";

struct Machine
{
    explicit Machine(const std::string& name) : scene(dir.path()), merge(scene.store, "", &trash)
    {
        merge.setMachine(name);
        dir.makeFolder("trash");
        trash.folder = dir.file("trash");
        scene.catalogue.setSyncMerge(&merge);
        scene.catalogue.setTrash(&trash);
        scene.catalogue.setToday([] { return std::string("26/12/20"); });
    }

    void start() { scene.catalogue.StartUp(); }

    // Stores a memo of this text, its first line its title; the file it went to.
    std::string store(const std::string& title)
    {
        dir.write("memowork.txt", title + "\r\nby " + merge.machine() + "\r\n");
        scene.ui.title = title;
        scene.catalogue.StoreMemo();
        return scene.store.NewMemoFileName;
    }

    // The data folder, as a sync engine sees it.
    Files files() const
    {
        Files out;
        for (const std::string& name : dir.names("memodata"))
            out[name] = dir.read("memodata/" + name);
        return out;
    }

    test::TestFolder dir;
    test::FakeTrash trash;
    test::CatalogueScene scene;
    SyncMerge merge;
};

// What the engine does once both are connected: each file one machine changed
// goes to the other; where both changed one apart, the version of `wins`
// stays and the other's is left beside it as a conflict copy.
void Exchange(Machine& a, Machine& b, const Files& aBefore, const Files& bBefore, bool aWins)
{
    const Files aNow = a.files();
    const Files bNow = b.files();
    std::set<std::string> names;
    for (const auto& [name, bytes] : aNow)
        names.insert(name);
    for (const auto& [name, bytes] : bNow)
        names.insert(name);
    for (const auto& [name, bytes] : aBefore)
        names.insert(name);
    for (const auto& [name, bytes] : bBefore)
        names.insert(name);
    auto at = [](const Files& files, const std::string& name) {
        const auto found = files.find(name);
        return found == files.end() ? std::string(test::kMissing) : found->second;
    };
    for (const std::string& name : names) {
        const std::string was = at(aBefore, name);
        const std::string inA = at(aNow, name);
        const std::string inB = at(bNow, name);
        const bool aChanged = inA != was;
        const bool bChanged = inB != at(bBefore, name);
        auto put = [&](Machine& m, const std::string& bytes) {
            if (bytes == test::kMissing)
                m.dir.remove("memodata/" + name);
            else
                m.dir.write("memodata/" + name, bytes);
        };
        if (aChanged && bChanged && inA != inB && inA != test::kMissing && inB != test::kMissing) {
            const std::string& winner = aWins ? inA : inB;
            const std::string& loser = aWins ? inB : inA;
            const std::size_t dot = name.rfind('.');
            const std::string copy = name.substr(0, dot) + kTag + name.substr(dot);
            for (Machine* m : {&a, &b}) {
                m->dir.write("memodata/" + name, winner);
                m->dir.write("memodata/" + copy, loser);
            }
        } else if (aChanged && !bChanged) {
            put(b, inA);
        } else if (bChanged && !aChanged) {
            put(a, inB);
        } else if (aChanged && bChanged && (inA == test::kMissing) != (inB == test::kMissing)) {
            // A change beats a delete.
            const std::string& kept = inA == test::kMissing ? inB : inA;
            put(a, kept);
            put(b, kept);
        }
    }
}

// Both machines look at the folder and exchange again, until nothing changes.
void Settle(Machine& a, Machine& b)
{
    for (int round = 0; round < 10; ++round) {
        const Files aBefore = a.files();
        const Files bBefore = b.files();
        static_cast<void>(a.merge.Reconcile());
        static_cast<void>(b.merge.Reconcile());
        Exchange(a, b, aBefore, bBefore, true);
        if (a.files() == aBefore && b.files() == bBefore && a.files() == b.files())
            return;
    }
    ADD_FAILURE() << "the machines never settled";
}

// Every row of the log with the text its file holds.
std::vector<std::pair<std::string, std::string>> Rows(const Machine& m)
{
    std::vector<std::pair<std::string, std::string>> rows;
    const std::string log = m.dir.read("memodata/memo.csv");
    std::size_t from = log.find("\r\n") + 2;
    while (from < log.size()) {
        const std::size_t end = log.find("\r\n", from);
        const std::string line = log.substr(from, end - from);
        const std::string file = line.substr(line.rfind('\t') + 1);
        const std::string title =
            line.substr(line.find('\t') + 1, line.rfind('\t') - line.find('\t') - 1);
        rows.emplace_back(title, m.dir.exists("memodata/" + file) ? m.dir.read("memodata/" + file)
                                                                  : std::string(test::kMissing));
        from = end + 2;
    }
    return rows;
}

// Two machines that began as one catalogue, a default first start.
struct Pair
{
    Pair()
    {
        a.start();
        b.dir.write("memo.ini", a.dir.read("memo.ini"));
        b.dir.makeFolder("memodata");
        b.dir.write("memodata/memo.csv", a.dir.read("memodata/memo.csv"));
        b.start();
    }
    Machine a{"AAAAAAAA"};
    Machine b{"BBBBBBBB"};
};

class SyncMergeTest : public ::testing::Test, protected Pair
{};

TEST(SyncMergeTwoTest, ANumberTakenOnBothMachinesEndsWithBothMemosListedOnceOnEach)
{
    // Either machine's memo may keep the name.
    for (bool aWins : {true, false}) {
        SCOPED_TRACE(aWins);
        Pair pair;
        Machine& a = pair.a;
        Machine& b = pair.b;
        const Files before = a.files();
        const Files bBefore = b.files();
        EXPECT_EQ(a.store("from a"), "2.txt");
        EXPECT_EQ(b.store("from b"), "2.txt");
        Exchange(a, b, before, bBefore, aWins);
        // The winner's machine leaves the copy to its owner.
        Machine& winner = aWins ? a : b;
        static_cast<void>(winner.merge.Reconcile());
        EXPECT_TRUE(winner.dir.exists("memodata/2" + kTag + ".txt"));
        Settle(a, b);
        const std::vector<std::pair<std::string, std::string>> expected = {
            {"from a", "from a\r\nby AAAAAAAA\r\n"}, {"from b", "from b\r\nby BBBBBBBB\r\n"}};
        auto rows = Rows(a);
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, expected);
        EXPECT_EQ(a.files(), b.files());
        for (const auto& [name, bytes] : a.files())
            EXPECT_EQ(name.find(".sync-conflict-"), std::string::npos) << name;
        // The loser's memo went a few numbers past the highest.
        EXPECT_EQ(a.dir.read("memodata/7.txt"),
                  aWins ? "from b\r\nby BBBBBBBB\r\n" : "from a\r\nby AAAAAAAA\r\n");
    }
}

TEST_F(SyncMergeTest, ADeleteStaysDeletedAgainstAnOlderLogAndAnUndoBringsTheMemoBack)
{
    Files aBefore = a.files();
    Files bBefore = b.files();
    a.store("one");
    a.store("two");
    Exchange(a, b, aBefore, bBefore, true);
    Settle(a, b);
    ASSERT_EQ(Rows(b).size(), 2u);
    const std::string olderLog = b.dir.read("memodata/memo.csv");

    // A deletes "one"; B's log, written before it saw that, comes back.
    a.scene.catalogue.ReloadMemoList();
    a.scene.grid.setRow(1);
    a.scene.grid.selectRows(1, 1);
    a.scene.ui.answers = {true};
    a.scene.catalogue.DeleteSelected();
    a.dir.write("memodata/memo.csv", olderLog);
    static_cast<void>(a.merge.Reconcile());
    EXPECT_EQ(Rows(a), (std::vector<std::pair<std::string, std::string>>{
                           {"two", "two\r\nby AAAAAAAA\r\n"}}));
    aBefore = b.files();
    bBefore = b.files();
    Exchange(a, b, aBefore, bBefore, true);
    Settle(a, b);
    EXPECT_EQ(Rows(b).size(), 1u);

    // The undo is a new add: both list the memo again, where it stood.
    EXPECT_TRUE(a.scene.catalogue.UndoDelete());
    aBefore = b.files();
    Exchange(a, b, aBefore, b.files(), true);
    Settle(a, b);
    EXPECT_EQ(Rows(b), (std::vector<std::pair<std::string, std::string>>{
                           {"one", "one\r\nby AAAAAAAA\r\n"}, {"two", "two\r\nby AAAAAAAA\r\n"}}));
    EXPECT_EQ(a.files(), b.files());
}

TEST_F(SyncMergeTest, AFolderWithoutRecordsIsLeftAsItIs)
{
    test::TestFolder dir;
    dir.makeFolder("memodata");
    const std::string log = MemoStore::LogHeaderBytes() + "\r\n26/01/01\told\t1.txt\r\n";
    dir.write("memodata/memo.csv", log);
    dir.write("memodata/1.txt", "old\r\n");
    dir.write("memo.ini", "[EDITOR]\r\nvi\r\n[NUMBER]\r\n1\r\n[TITLE]\r\nT\r\n");
    MemoStore store(dir.path());
    SyncMerge merge(store, "");
    const SyncMergeOutcome outcome = merge.Reconcile();
    EXPECT_FALSE(outcome.logWritten || outcome.settingsWritten || outcome.failed);
    EXPECT_EQ(dir.read("memodata/memo.csv"), log);
    EXPECT_EQ(dir.names("memodata"), (std::set<std::string>{"1.txt", "memo.csv"}));
}

TEST_F(SyncMergeTest, AFileOnlyNamedAsACopyOfTheLogIsNeverMerged)
{
    const std::string log = a.dir.read("memodata/memo.csv");
    for (const std::string& bytes : {std::string(4096, '\0'), std::string("odd\r\n")}) {
        a.dir.write("memodata/memo" + kTag + ".csv", bytes);
        const SyncMergeOutcome outcome = a.merge.Reconcile();
        EXPECT_EQ(outcome.notCopies, std::vector<std::string>{"memo" + kTag + ".csv"});
        EXPECT_EQ(a.dir.read("memodata/memo.csv"), log);
        EXPECT_EQ(a.dir.read("memodata/memo" + kTag + ".csv"), bytes);
    }
}

} // namespace
} // namespace patapata
