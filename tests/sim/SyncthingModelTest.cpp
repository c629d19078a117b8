#include "support/SyncthingModel.h"
#include "support/MemoryFileSystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <regex>
#include <set>

namespace patapata {
namespace {

using test::MemoryFileSystem;
using test::SyncthingModel;

constexpr std::int64_t kSecond = 1'000'000'000;
// 2026-12-20 16:57:41 UTC.
constexpr std::int64_t kStart = 1'797'785'861 * kSecond;

// K machines, each with its own clock and its folder "/mN/f".
struct Machines
{
    explicit Machines(std::size_t k, std::uint64_t seed = 1) : rng(seed), clocks(k, kStart)
    {
        std::vector<SyncthingModel::Machine> machines;
        for (std::size_t m = 0; m < k; ++m)
            machines.push_back(
                {"/m" + std::to_string(m + 1) + "/f", [this, m] { return clocks[m]; }});
        model = std::make_unique<SyncthingModel>(disk, machines, rng);
    }
    std::string at(std::size_t m, const std::string& relative) const
    {
        return "/m" + std::to_string(m + 1) + "/f/" + relative;
    }
    void put(std::size_t m, const std::string& relative, const std::string& bytes)
    {
        disk.PutFile(at(m, relative), bytes, clocks[m]);
    }
    std::vector<std::string> names(std::size_t m)
    {
        return disk.names("/m" + std::to_string(m + 1) + "/f");
    }
    void settle() { ASSERT_TRUE(model->Settle(rng)); }

    MemoryFileSystem disk;
    std::mt19937_64 rng;
    std::vector<std::int64_t> clocks;
    std::unique_ptr<SyncthingModel> model;
};

TEST(SyncthingModel, DeviceIdsLookLikeSyncthings)
{
    std::mt19937_64 rng(7);
    const std::string id = SyncthingModel::DeviceIdFrom(rng);
    EXPECT_TRUE(std::regex_match(id, std::regex("([A-Z2-7]{7}-){7}[A-Z2-7]{7}"))) << id;
    EXPECT_NE(id, SyncthingModel::DeviceIdFrom(rng));
    EXPECT_EQ(SyncthingModel::ConflictName("memodata/42.txt", kStart, id),
              "memodata/42.sync-conflict-20261220-165741-" + id.substr(0, 7) + ".txt");
    EXPECT_EQ(SyncthingModel::ConflictName("a.b/README", kStart, id),
              "a.b/README.sync-conflict-20261220-165741-" + id.substr(0, 7));
}

// Two machines change one file apart: the later change keeps the name on
// both, the earlier one is a conflict copy on both, named by the machine
// that found it (its clock) and the device that made the losing change.
TEST(SyncthingModel, ConcurrentChangesLeaveOneConflictCopy)
{
    for (bool firstLoses : {true, false}) {
        Machines net(2);
        net.put(0, "3.txt", "base");
        net.settle();
        ASSERT_EQ(net.disk.bytes(net.at(1, "3.txt")), "base");
        const std::size_t loser = firstLoses ? 0 : 1;
        const std::size_t winner = 1 - loser;
        net.put(loser, "3.txt", "lost");
        net.clocks[winner] += 60 * kSecond;
        net.put(winner, "3.txt", "kept");
        net.settle();
        const std::string copy =
            SyncthingModel::ConflictName("3.txt", net.clocks[loser], net.model->deviceId(loser));
        for (std::size_t m : {0, 1}) {
            EXPECT_EQ(net.names(m), (std::vector<std::string>{copy, "3.txt"})) << m;
            EXPECT_EQ(net.disk.bytes(net.at(m, "3.txt")), "kept");
            EXPECT_EQ(net.disk.bytes(net.at(m, copy)), "lost");
        }
        EXPECT_TRUE(net.model->idle());
    }
}

// A table of concurrent pairs that leave no copy: a change beats a delete,
// the same bytes on both sides merge, and equal times go to one device.
TEST(SyncthingModel, ConcurrentPairsWithoutACopy)
{
    struct Case
    {
        const char* what;
        const char* first;  // nullptr: deleted
        const char* second; // nullptr: deleted
        std::int64_t secondLater;
        const char* left; // what both hold after, nullptr: nothing
    };
    const Case cases[] = {
        {"change beats a later delete", "changed", nullptr, 60, "changed"},
        {"change beats an earlier delete", nullptr, "changed", -60, "changed"},
        {"the same bytes", "same", "same", 60, "same"},
        {"both deleted", nullptr, nullptr, 60, nullptr},
    };
    for (const Case& c : cases) {
        Machines net(2);
        net.put(0, "3.txt", "base");
        net.settle();
        const char* sides[2] = {c.first, c.second};
        net.clocks[1] += c.secondLater * kSecond;
        for (std::size_t m : {0, 1}) {
            if (sides[m])
                net.put(m, "3.txt", sides[m]);
            else
                net.disk.Remove(net.at(m, "3.txt"));
        }
        net.settle();
        for (std::size_t m : {0, 1}) {
            EXPECT_EQ(net.names(m).size(), c.left ? 1u : 0u) << c.what;
            if (c.left) {
                EXPECT_EQ(net.disk.bytes(net.at(m, "3.txt")), c.left) << c.what;
            }
        }
    }
}

TEST(SyncthingModel, PartedDevicesCatchUpWhenJoined)
{
    Machines net(3);
    net.model->SetLink(0, 1, false);
    net.model->SetLink(0, 2, false);
    net.put(0, "memodata/5.txt", "five");
    net.settle();
    EXPECT_FALSE(net.disk.exists(net.at(1, "memodata/5.txt")));
    EXPECT_TRUE(net.model->idle());
    // Joined to m2 only: m3 gets it from m2, never from m1.
    net.model->SetLink(0, 1, true);
    net.settle();
    EXPECT_EQ(net.disk.bytes(net.at(2, "memodata/5.txt")), "five");
    EXPECT_TRUE(net.disk.look(net.at(2, "memodata"))->folder);
}

// The files of one change arrive in any order, each through its temporary,
// and a replaced file is missing for a while before the new one is renamed in.
TEST(SyncthingModel, PullsArriveInAnyOrderThroughTemporaries)
{
    std::set<std::string> firsts;
    bool sawGap = false;
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        Machines net(2, seed);
        for (const char* name : {"memo.ini", "memodata/memo.csv", "memodata/2.txt"})
            net.put(0, name, "old");
        net.settle();
        for (const char* name : {"memo.ini", "memodata/memo.csv", "memodata/2.txt"})
            net.put(0, name, std::string("new ") + name);
        std::string first;
        net.model->setHook([&](const std::string& line) {
            if (first.empty() && line.rfind("m2 renamed in ", 0) == 0)
                first = line.substr(14, line.find(' ', 14) - 14);
            if (line == "m2 remove old memodata/memo.csv") {
                sawGap = true;
                EXPECT_FALSE(net.disk.exists(net.at(1, "memodata/memo.csv")));
                EXPECT_EQ(net.disk.bytes(net.at(1, "memodata/.syncthing.memo.csv.tmp")),
                          "new memodata/memo.csv");
            }
        });
        net.settle();
        firsts.insert(first);
        EXPECT_EQ(net.disk.bytes(net.at(1, "memodata/memo.csv")), "new memodata/memo.csv");
        EXPECT_EQ(net.disk.names(net.at(1, "memodata")),
                  (std::vector<std::string>{"2.txt", "memo.csv"}));
    }
    EXPECT_EQ(firsts.size(), 3u);
    EXPECT_TRUE(sawGap);
}

// A file written on the puller after the index saw it is scanned, not
// replaced: the two versions are then concurrent, and the older one is a copy.
TEST(SyncthingModel, ALocalWriteDuringAPullIsNeverLost)
{
    for (std::uint64_t seed = 1; seed <= 10; ++seed) {
        Machines net(2, seed);
        net.put(0, "memodata/memo.csv", "old");
        net.settle();
        net.put(0, "memodata/memo.csv", "from m1");
        net.model->Scan(0);
        net.model->setHook([&](const std::string& line) {
            if (line.rfind("m2 temp memodata/memo.csv", 0) == 0) {
                net.clocks[1] += kSecond;
                net.put(1, "memodata/memo.csv", "from m2");
            }
        });
        net.settle();
        std::set<std::string> held;
        for (const std::string& name : net.disk.names(net.at(1, "memodata")))
            held.insert(*net.disk.bytes(net.at(1, "memodata/" + name)));
        EXPECT_EQ(held, (std::set<std::string>{"from m1", "from m2"})) << seed;
        EXPECT_EQ(net.disk.bytes(net.at(1, "memodata/memo.csv")), "from m2") << seed;
    }
}

TEST(SyncthingModel, KeepsAtMostMaxConflictsCopies)
{
    Machines net(2);
    net.model->setMaxConflicts(2);
    net.put(0, "3.txt", "base");
    net.settle();
    for (int round = 0; round < 4; ++round) {
        net.clocks[0] += 10 * kSecond;
        net.put(0, "3.txt", "lost " + std::to_string(round));
        net.clocks[1] = net.clocks[0] + kSecond;
        net.put(1, "3.txt", "kept " + std::to_string(round));
        net.settle();
    }
    for (std::size_t m : {0, 1}) {
        const auto names = net.names(m);
        ASSERT_EQ(names.size(), 3u) << m;
        EXPECT_EQ(net.disk.bytes(net.at(m, names[0])), "lost 2");
        EXPECT_EQ(net.disk.bytes(net.at(m, names[1])), "lost 3");
        EXPECT_EQ(names[2], "3.txt");
    }
}

TEST(SyncthingModel, IgnoredNamesStayOnTheirMachine)
{
    Machines net(2);
    for (const char* name :
         {"memo.lock", "memowork.txt", ".memo.ini.tmp12-0", "memodata/.memo.csv.tmp3-1",
          "memodata/.7.txt.tmp3-2", "memodata/.syncthing.8.txt.tmp", "memo.ini", "memodata/7.txt"})
        net.put(0, name, "x");
    net.settle();
    EXPECT_EQ(net.names(1), (std::vector<std::string>{"memo.ini", "memodata"}));
    EXPECT_EQ(net.disk.names(net.at(1, "memodata")), (std::vector<std::string>{"7.txt"}));
}

// Not a timed test: a print of what a settled history of random changes on
// three machines costs, for the simulation's budget.
TEST(SyncthingModel, PrintsItsSpeed)
{
    const auto start = std::chrono::steady_clock::now();
    std::size_t steps = 0;
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
        Machines net(3, seed);
        net.model->setTracing(false);
        net.model->setHook([&](const std::string&) { ++steps; });
        for (int op = 0; op < 40; ++op) {
            const std::size_t m = net.rng() % 3;
            net.clocks[m] += static_cast<std::int64_t>(net.rng() % 5) * kSecond;
            const std::string name = "memodata/" + std::to_string(net.rng() % 6) + ".txt";
            if (net.rng() % 4 == 0)
                net.disk.Remove(net.at(m, name));
            else
                net.put(m, name, std::to_string(net.rng()));
            net.model->Scan(m);
            for (int s = 0; s < 3 && net.model->Step(net.rng); ++s) {
            }
        }
        net.settle();
        // Settled: every machine holds the same names with the same bytes.
        for (const std::string& name : net.disk.names(net.at(0, "memodata")))
            for (std::size_t m : {1, 2})
                ASSERT_EQ(net.disk.bytes(net.at(m, "memodata/" + name)),
                          net.disk.bytes(net.at(0, "memodata/" + name)))
                    << seed << " " << name;
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::cout << "SyncthingModel: 200 histories of 40 changes on 3 machines, " << steps
              << " engine steps, in " << ms << " ms\n";
}

} // namespace
} // namespace patapata
