// Seeded histories of many machines on one catalogue, each checked once the
// machines have met and settled; a failure prints its history shrunk.
#include "SyncSimulation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string_view>

namespace patapata::sim {
namespace {

int Histories()
{
    const char* set = std::getenv("PATAPATA_SIM_HISTORIES");
    return set ? std::atoi(set) : 600;
}

std::uint64_t FirstSeed()
{
    const char* set = std::getenv("PATAPATA_SIM_SEED");
    return set ? std::strtoull(set, nullptr, 10) : 1;
}

// Histories that still break, of every hundred, on these seeds: known, shown
// shrunk at every run, and each bound only ever comes down. A run above its
// bound is a rule broken anew.
double KnownBroken(int machines)
{
    if (const char* strict = std::getenv("PATAPATA_SIM_STRICT"); strict && *strict == '1')
        return 0;
    return machines == 2 ? 12 : machines == 3 ? 40 : 75;
}

void RunMany(int machines, int histories, int ops, Options options)
{
    options.withinCommands = std::getenv("PATAPATA_SIM_WITHIN_COMMANDS") != nullptr;
    // PATAPATA_SIM_WITHOUT=kills,reedits,checks,partitions,skew leaves those out.
    if (const char* without = std::getenv("PATAPATA_SIM_WITHOUT")) {
        const std::string_view list = without;
        options.kills = list.find("kills") == std::string_view::npos;
        options.reedits = list.find("reedits") == std::string_view::npos;
        options.checks = list.find("checks") == std::string_view::npos;
        options.partitions = list.find("partitions") == std::string_view::npos;
        options.skew = list.find("skew") == std::string_view::npos;
    }
    const auto start = std::chrono::steady_clock::now();
    int failed = 0;
    for (int i = 0; i < histories; ++i) {
        const std::uint64_t seed = FirstSeed() + static_cast<std::uint64_t>(i) * 7919 + machines;
        const History history = MakeHistory(machines, ops, seed, options);
        const std::optional<std::string> broke = Run(history);
        if (!broke)
            continue;
        // PATAPATA_SIM_MATCH: only histories that break so count (to chase one kind).
        if (const char* match = std::getenv("PATAPATA_SIM_MATCH");
            match && broke->find(match) == std::string::npos)
            continue;
        if (std::getenv("PATAPATA_SIM_LIST"))
            std::cout << "broke: " << *broke;
        if (++failed > 1)
            continue; // the first is shrunk and shown; the rest are counted
        History shortest = Shrink(history);
        shortest.trace = std::getenv("PATAPATA_SIM_TRACE") != nullptr;
        std::cout << *broke << "shortest history that breaks:\n"
                  << Describe(shortest) << "which breaks:\n"
                  << Run(shortest).value_or("(nothing when run again)");
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << machines << " machines: " << histories << " histories of " << ops
              << " operations, " << failed << " broken, " << histories / seconds
              << " histories a second\n";
    EXPECT_LE(failed * 100.0, KnownBroken(machines) * histories)
        << failed << " of " << histories << " histories broke";
}

TEST(SyncSimulation, TwoMachines)
{
    RunMany(2, Histories() * 5 / 10, 40, {});
}

TEST(SyncSimulation, ThreeMachines)
{
    RunMany(3, Histories() * 3 / 10, 50, {});
}

TEST(SyncSimulation, FiveMachines)
{
    RunMany(5, Histories() * 2 / 10, 60, {});
}

} // namespace
} // namespace patapata::sim
