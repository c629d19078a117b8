#pragma once

#include "support/MemoryFileSystem.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace patapata::test {

// Syncthing between one shared folder on each of several machines of a
// MemoryFileSystem, by its documented rules, one small step at a time, each
// chosen by the caller's random engine:
// - each device keeps an index (per relative path: a version vector, deleted
//   or not, the bytes, the modification time, the device that made it); a
//   scan turns a change on disk into a new version, announced at once to the
//   devices connected;
// - the global version of a path is the newest; of concurrent ones, a change
//   beats a delete, then the later modification time wins, then the device
//   with the smaller id, then the vector ahead at the first device (by id)
//   where they differ; a device whose own version is not the global one
//   pulls it from a connected device that has it;
// - a pull of a file is a temporary ".syncthing.NAME.tmp" with part of the
//   bytes, then (the local file checked against the index: a change not yet
//   scanned is scanned and the pull dropped) the old file removed, then the
//   temporary renamed in: three steps, with others between them;
// - a local file that loses to a concurrent version is renamed
//   NAME.sync-conflict-YYYYMMDD-HHMMSS-DEVICE.EXT (the time the conflict is
//   found by the puller's clock, DEVICE the first 7 characters of the id of
//   the device that made the losing change), which is then a file like any
//   other; a conflict copy is never copied again; beyond maxConflicts the
//   oldest copies of the name are removed; the same bytes on both sides take
//   the winner's version and time without a copy;
// - ignored names (.stignore patterns on a name at any depth, and the
//   engine's own) are neither scanned nor pulled.
// A scan finds every change (content included), where Syncthing looks at
// size and modification time only.
class SyncthingModel
{
public:
    struct Machine
    {
        std::string root; // the shared folder ("/m1/prog/memodata")
        Clock clock;      // the machine's own, skewed as the test likes
    };
    // The devices' ids come from rng; every pair is connected to begin with.
    SyncthingModel(MemoryFileSystem& disk, std::vector<Machine> machines, std::mt19937_64& rng);
    ~SyncthingModel();
    SyncthingModel(const SyncthingModel&) = delete;
    SyncthingModel& operator=(const SyncthingModel&) = delete;

    // The patterns the README gives for the program's folder.
    static const std::vector<std::string>& ProgramIgnores();
    // A device id as Syncthing writes one ("MFZWI3D-BONSGYC-..."), from 32 random bytes.
    static std::string DeviceIdFrom(std::mt19937_64& rng);
    // The name of a conflict copy of relative made at ns by device.
    static std::string ConflictName(std::string_view relative, std::int64_t ns,
                                    std::string_view deviceId);
    // Whether a name (its last part) is a conflict copy's.
    static bool IsConflictName(std::string_view relative);

    std::size_t machines() const { return m_devices.size(); }
    const std::string& deviceId(std::size_t m) const;
    const std::string& root(std::size_t m) const;
    void setIgnores(std::vector<std::string> patterns) { m_ignores = std::move(patterns); }
    void setMaxConflicts(int most) { m_maxConflicts = most; }
    // Off: no trace kept (a long simulation replays a failing seed with it on).
    void setTracing(bool on) { m_tracing = on; }
    const std::vector<std::string>& trace() const { return m_trace; }
    // Called after every step of the engine with its line of the trace: a
    // simulation runs a program step of its own there.
    void setHook(std::function<void(const std::string&)> hook) { m_hook = std::move(hook); }

    // Connects or parts two devices; connected again, they exchange their whole indexes.
    void SetLink(std::size_t a, std::size_t b, bool up);
    bool linked(std::size_t a, std::size_t b) const;
    // Looks at the machine's folder and turns what changed into new versions.
    void Scan(std::size_t m);
    void ScanAll();
    // Does one pending step of one pull on one device; false when none is pending.
    bool Step(std::mt19937_64& rng);
    // Whether no step is pending between connected devices.
    bool idle() const;
    // Scans and steps until a scan finds nothing new and nothing is pending;
    // false (and a line in the trace) after maxSteps steps.
    bool Settle(std::mt19937_64& rng, std::size_t maxSteps = 100000);
    // The engine on machine m stops and starts again: pulls under way are
    // dropped, their temporaries left on disk.
    void Restart(std::size_t m);

private:
    struct Record;
    struct Pull;
    struct Device;
    struct Action
    {
        std::size_t device;
        std::string path;
    };

    bool ignored(std::string_view relative) const;
    std::vector<Action> pending() const;
    const Record* global(std::size_t d, const std::string& path) const;
    bool pullable(std::size_t d, const std::string& path, const Record& target) const;
    void refresh(const std::string& path);
    void announce(std::size_t d, const std::string& path);
    bool scanPath(std::size_t d, const std::string& path);
    bool diskAsIndexed(std::size_t d, const std::string& path) const;
    std::string startPull(std::size_t d, const std::string& path);
    std::string continuePull(std::size_t d, const std::string& path);
    std::string finishPull(std::size_t d, const std::string& path);
    std::string moveForConflict(std::size_t d, const std::string& path);
    void pruneConflicts(std::size_t d, const std::string& path);
    void note(std::size_t d, const std::string& what);
    std::string absolute(std::size_t d, std::string_view relative) const;

    MemoryFileSystem& m_disk;
    std::vector<std::unique_ptr<Device>> m_devices;
    std::vector<std::vector<bool>> m_links;
    std::vector<std::size_t> m_byId; // device indexes by short id
    std::vector<std::string> m_ignores;
    int m_maxConflicts = 10;
    bool m_tracing = true;
    std::vector<std::string> m_trace;
    std::function<void(const std::string&)> m_hook;
    std::string m_lastNote;
};

} // namespace patapata::test
