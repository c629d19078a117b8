#pragma once

#include "store/os/FileSystem.h"
#include "store/os/Paths.h"

#include <chrono>
#include <string>
#include <string_view>

// What the store does for a sync engine (Syncthing) that brings the program's
// files in from another machine.
namespace patapata {

// The name a sync engine's temporary stands for while the engine brings that
// file in (Syncthing's ".syncthing.42.txt.tmp" and "~syncthing~42.txt.tmp"
// give "42.txt"); empty for any other name.
std::string_view SyncEngineTemporaryOf(std::string_view name);
// Whether a name may be a sync engine's temporary, whole or cut short: one
// SyncEngineTemporaryOf reads, and also one that only starts as Syncthing's
// Windows temporary ("~syncthing~42.txt") or is its Unix prefix and ".tmp"
// with no name between (".syncthing.tmp"). What ﾒﾓ点検 leaves to the user.
bool LooksLikeSyncEngineTemporary(std::string_view name);

// Whether the sync engine's temporary at path still keeps the number of the
// memo it brings from being handed out. One not modified for more than a day
// is a transfer given up (Syncthing keeps those 24 hours by default, and
// writes to one it is filling all the while): it keeps none. One that cannot
// be looked at keeps it; one gone keeps none.
inline constexpr long long kStaleTemporarySeconds = 24 * 60 * 60;
bool SyncEngineTemporaryHoldsNumber(FileSystem& fs, const std::string& path);
// Whether the sync engine is bringing in a file of that name in folder (a
// temporary of it that still holds its number): a file of ours put there
// meanwhile would be replaced by the engine's.
bool SyncEngineBringing(FileSystem& fs, const std::string& folder, std::string_view name,
                        PathStyle style);

// Waits while a sync engine is bringing the file name of folder in (a bounded
// while): a write of ours in the middle of it would never be sent on.
void WaitForIncoming(FileSystem& fs, const std::string& folder, std::string_view name,
                     PathStyle style);

// A sync engine replaces a file by removing it and renaming the new one in: a
// file of ours found missing is looked for again a few times over some 100 ms
// before the run takes it as gone (and writes defaults or a fresh log).
inline constexpr int kMissingLooks = 5;
inline constexpr std::chrono::milliseconds kMissingLookApart{25};

// How the store waits while the engine works: a sleep of that while. A
// simulation of several machines runs its engine there instead. Set before
// any store runs; every thread waits by it.
using EnginePause = void (*)(std::chrono::milliseconds);
void SetEnginePause(EnginePause pause);
void PauseForEngine(std::chrono::milliseconds apart);

// read() again while it finds the file missing, a few times.
template <typename Read> auto LookingAgain(Read read)
{
    auto result = read();
    for (int look = 1; look < kMissingLooks && result.isFileMissing(); ++look) {
        PauseForEngine(kMissingLookApart);
        result = read();
    }
    return result;
}

} // namespace patapata
