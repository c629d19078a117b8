#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Many machines on one catalogue, in one process: each runs the program's
// own commands on a disk in memory, an engine modelled on Syncthing's rules
// carries their files, and random histories of stores, deletes, undos,
// edits, settings saves, ﾒﾓ点検, restarts, kills, partitions and skewed
// clocks end with the machines met and settled, checked against what the
// catalogue promises.
namespace patapata::sim {

struct Op
{
    enum class Kind
    {
        Store,
        Delete,     // one row
        DeleteMany, // several rows at once
        Undo,
        Reedit,
        Caption,
        Check, // ﾒﾓ点検, every finding it can mend mended
        Restart,
        Follow,
        Engine, // some steps of the engine
        Link,   // two machines parted or joined again
    };
    Kind kind = Kind::Follow;
    int machine = 0;
    std::uint64_t seed = 0; // every random choice the op makes
    int killAt = 0;         // killed at this change of the disk (0: not killed)
};

struct History
{
    int machines = 2;
    std::uint64_t seed = 0;
    std::vector<std::int64_t> skew; // each machine's clock, ns ahead
    std::vector<Op> ops;
    bool withinCommands = false;
    bool trace = false; // the engine's steps and every machine's files after each op, on stderr
};

struct Options
{
    bool kills = true;
    bool reedits = true;
    bool checks = true;
    bool partitions = true;
    bool skew = true;
    // The engine steps between any two calls a command makes, not only
    // between commands and while the store waits for it.
    bool withinCommands = false;
};

History MakeHistory(int machines, int ops, std::uint64_t seed, const Options& options);
// What the history broke, or nothing.
std::optional<std::string> Run(const History& history);
// The shortest history found that still breaks something, by taking ops out.
History Shrink(History history);
std::string Describe(const History& history);

} // namespace patapata::sim
