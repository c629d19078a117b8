#include "store/engine/SyncEngine.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <vector>

namespace patapata {

namespace {

// Syncthing brings a file in by renaming its temporary over the name, then
// setting the time it came with: a write of ours between the two would be
// taken for the engine's own and never sent on. While the temporary is there
// (and fresh: one left by a pull given up is not waited for), the write waits
// for the engine to finish, a bounded while.
constexpr int kIncomingLooks = 30;
constexpr std::chrono::milliseconds kIncomingApart{10};
constexpr long long kIncomingFreshSeconds = 5;

// Syncthing's temporary for a file: its prefix (Unix, Windows), the name, ".tmp".
constexpr std::string_view kEngineTemporaryPrefixes[] = {".syncthing.", "~syncthing~"};
constexpr std::string_view kEngineTemporaryEnd = ".tmp";

} // namespace

std::string_view SyncEngineTemporaryOf(std::string_view name)
{
    constexpr std::string_view tmp = kEngineTemporaryEnd;
    for (std::string_view prefix : kEngineTemporaryPrefixes)
        if (name.size() > prefix.size() + tmp.size() && name.substr(0, prefix.size()) == prefix &&
            name.substr(name.size() - tmp.size()) == tmp)
            return name.substr(prefix.size(), name.size() - prefix.size() - tmp.size());
    return {};
}

bool LooksLikeSyncEngineTemporary(std::string_view name)
{
    if (!SyncEngineTemporaryOf(name).empty())
        return true;
    const std::string_view unixPrefix = kEngineTemporaryPrefixes[0];
    const std::string_view windowsPrefix = kEngineTemporaryPrefixes[1];
    const std::string_view tmp = kEngineTemporaryEnd;
    return name.substr(0, windowsPrefix.size()) == windowsPrefix ||
           (name.substr(0, unixPrefix.size()) == unixPrefix && name.size() >= tmp.size() &&
            name.substr(name.size() - tmp.size()) == tmp);
}

bool SyncEngineTemporaryHoldsNumber(FileSystem& fs, const std::string& path)
{
    struct stat st;
    if (const int e = fs.lstat(path, st); e != 0)
        return e != ENOENT;
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec - st.st_mtim.tv_sec <= kStaleTemporarySeconds;
}

namespace {

void sleepFor(std::chrono::milliseconds apart)
{
    std::this_thread::sleep_for(apart);
}

std::atomic<EnginePause> g_pause{sleepFor};

} // namespace

void SetEnginePause(EnginePause pause)
{
    g_pause = pause ? pause : sleepFor;
}

void PauseForEngine(std::chrono::milliseconds apart)
{
    g_pause.load()(apart);
}

bool SyncEngineBringing(FileSystem& fs, const std::string& folder, std::string_view name,
                        PathStyle style)
{
    for (std::string_view prefix : kEngineTemporaryPrefixes) {
        const std::string temp = JoinAppPath(
            folder, std::string(prefix) + std::string(name) + std::string(kEngineTemporaryEnd),
            style);
        struct stat st;
        if (fs.lstat(temp, st) == 0 && SyncEngineTemporaryHoldsNumber(fs, temp))
            return true;
    }
    return false;
}

void WaitForIncoming(FileSystem& fs, const std::string& folder, std::string_view name,
                     PathStyle style)
{
    std::vector<std::string> temps;
    for (std::string_view prefix : kEngineTemporaryPrefixes)
        temps.push_back(JoinAppPath(
            folder, std::string(prefix) + std::string(name) + std::string(kEngineTemporaryEnd),
            style));
    auto fresh = [&](const std::string& temp) {
        struct stat st;
        if (fs.lstat(temp, st) != 0)
            return false;
        struct timespec now;
        ::clock_gettime(CLOCK_REALTIME, &now);
        return now.tv_sec - st.st_mtim.tv_sec < kIncomingFreshSeconds;
    };
    for (int look = 0; look < kIncomingLooks; ++look) {
        if (std::none_of(temps.begin(), temps.end(), fresh)) {
            // The rename is done; its time follows it at once.
            if (look > 0)
                PauseForEngine(2 * kIncomingApart);
            return;
        }
        PauseForEngine(kIncomingApart);
    }
}

} // namespace patapata
