// The finder on a full catalogue: 32,767 memos of about 2 KB, Japanese and
// ASCII mixed, half CP932 and half UTF-8, with a full log. Against floors
// measured in the same round: LC_ALL=C grep -rlF and rg -l -F (ripgrep) over a
// UTF-8 copy of the memos. The first text query of a run is timed with no
// cache (the first run ever) and with the cache of memo text the run before
// left (files in the page cache, then memos and cache out of it). Each goal is
// a ratio to its floor; the rounds give its least, median and greatest.
// Run: build/bench/find/bench_find [folder] [rounds]   (default: beside the binary, 5)
// or bench/find/run.sh, which also runs it on two cores.
#include "Corpus.h"
#include "CorpusFolder.h"
#include "catalogue/grid/MemoGrid.h"
#include "find/MemoFinder.h"
#include "find/TextCache.h"
#include "find/WorkerPool.h"
#include "store/MemoStore.h"
#include "store/Names.h"
#include "store/os/FolderEvents.h"
#include "support/Bytes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace patapata;
using namespace patapata::bench;

namespace {

// Drops a folder's files from the page cache (they are clean, so they go).
void evict(const fs::path& folder)
{
    for (const auto& entry : fs::directory_iterator(folder)) {
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

long rssKb()
{
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    return resident * 4;
}

// One search to its end: total time, time to its first hit, hits.
struct Timed
{
    double totalMs = 0;
    double firstHitMs = -1;
    std::size_t hits = 0;
};

struct Listener
{
    std::mutex mutex;
    Clock::time_point start;
    Timed timed;
    void operator()(FindUpdate&& u)
    {
        std::lock_guard lock(mutex);
        if (!u.hits.empty() && timed.firstHitMs < 0)
            timed.firstHitMs = ms(Clock::now() - start);
        timed.hits += u.hits.size();
        if (u.finished)
            timed.totalMs = ms(Clock::now() - start);
    }
};

Timed timedSearch(MemoFinder& finder, Listener& listener,
                  const std::shared_ptr<const FindRows>& rows, const std::string& query,
                  bool inText)
{
    {
        std::lock_guard lock(listener.mutex);
        listener.timed = {};
        listener.start = Clock::now();
    }
    finder.search(rows, query, inText);
    finder.waitIdle();
    std::lock_guard lock(listener.mutex);
    return listener.timed;
}

// The finder as the program builds it: watching the data folder, and with
// the cache of memo text when cacheHome is given.
MemoFinder::Options finderOptions(const MemoStore& store, const fs::path& cacheHome = {})
{
    MemoFinder::Options options;
    options.makeWatch = [] { return FolderEvents::MakeReal(); };
    if (!cacheHome.empty())
        options.makeCache = [&store, cacheHome] {
            return std::make_unique<TextCache>(cacheHome.string(), store.DataFolderPath);
        };
    return options;
}

// One goal's figure in each round, as a ratio to its floor.
struct Goal
{
    const char* name;
    double limit;
    std::vector<double> ratios;
};

void printGoals(const std::vector<Goal>& goals)
{
    std::printf("\n%-48s %8s %8s %8s %8s\n", "goal (ratio to its floor)", "min", "median", "max",
                "limit");
    for (const Goal& g : goals) {
        std::vector<double> r = g.ratios;
        std::sort(r.begin(), r.end());
        std::printf(
            "%-48s %8.3f %8.3f %8.3f %8.3f%s\n", g.name, r.front(), median(r), r.back(), g.limit,
            r.back() <= g.limit ? "" : (median(r) <= g.limit ? "  (median met)" : "  NOT MET"));
    }
}

// The goals, each against its floor.
std::vector<Goal> findGoals()
{
    return {
        // On two cores or fewer the goal against grep is 0.05.
        {"held text query / grep", WorkerPool::Cores() <= 2 ? 0.05 : 0.02, {}},
        {"held text query / rg", 0.1, {}},
        {"held, a word in no memo / rg", 0.1, {}},
        {"first text query, no cache (warm) / rg", 1.0, {}},
        {"first text query, no cache (cold) / rg cold", 1.0, {}},
        {"first text query, no cache (warm) / grep", 1.0, {}},
        {"first text query, cache (warm) / rg", 1.0, {}},
        {"first text query, cache (cold) / rg cold", 1.0, {}},
        {"first search of a run, text, cache (warm) / rg", 1.0, {}},
        {"title query / 5 ms", 1.0, {}},
        {"held text / memo bytes", 1.5, {}},
        {"held text taken from the cache / memo bytes", 1.5, {}},
    };
}

// The floors of one round, files in the page cache (and rg's out of it too).
struct Floors
{
    double grep = 0, rg = 0, rgNone = 0, rgCold = 0;
};

Floors measureFloors(const fs::path& copy, const std::string& textWord, const std::string& noWord,
                     bool haveRg, std::map<std::string, std::vector<double>>& floors)
{
    // The floors, files in the page cache.
    commandMs(grepCommand(copy, "x"), 1);
    Floors f;
    f.grep = commandMs(grepCommand(copy, textWord));
    f.rg = haveRg ? commandMs(rgCommand(copy, textWord)) : 0;
    f.rgNone = haveRg ? commandMs(rgCommand(copy, noWord)) : 0;
    if (haveRg) {
        std::vector<double> cold;
        for (int i = 0; i < 3; ++i) {
            evict(copy);
            cold.push_back(commandMs(rgCommand(copy, textWord), 1));
        }
        f.rgCold = median(cold);
    }
    floors["grep -rlF"].push_back(f.grep);
    floors["rg -l -F"].push_back(f.rg);
    floors["rg -l -F, a word in no memo"].push_back(f.rgNone);
    floors["rg -l -F, cold"].push_back(f.rgCold);
    return f;
}

// A later run's first text query, the cache in place.
struct CachedRuns
{
    Timed cached, first, cold;
    std::size_t held = 0;
};

CachedRuns cachedRuns(const MemoStore& store, const fs::path& cacheHome, const fs::path& data,
                      Listener& listener, const std::shared_ptr<const FindRows>& rows,
                      const std::string& textWord)
{
    CachedRuns runs;
    // A later run's first text query, the cache in place: files in the
    // page cache, then memos and cache both out of it.
    // As above, after a title query (which folds the titles and reads no memo).
    {
        MemoFinder cachedFinder(store, finderOptions(store, cacheHome));
        cachedFinder.setListener([&](FindUpdate&& u) { listener(std::move(u)); });
        timedSearch(cachedFinder, listener, rows, "会議", false);
        runs.cached = timedSearch(cachedFinder, listener, rows, textWord, true);
        runs.held = cachedFinder.heldBytes();
    }
    // The same as the run's very first search: the titles are folded and
    // the threads started as part of it.
    {
        MemoFinder cachedFinder(store, finderOptions(store, cacheHome));
        cachedFinder.setListener([&](FindUpdate&& u) { listener(std::move(u)); });
        runs.first = timedSearch(cachedFinder, listener, rows, textWord, true);
    }
    {
        MemoFinder cachedFinder(store, finderOptions(store, cacheHome));
        cachedFinder.setListener([&](FindUpdate&& u) { listener(std::move(u)); });
        timedSearch(cachedFinder, listener, rows, "会議", false);
        evict(data);
        if (fs::exists(cacheHome / "patapata-note"))
            evict(cacheHome / "patapata-note");
        runs.cold = timedSearch(cachedFinder, listener, rows, textWord, true);
    }
    return runs;
}

// Cold: nothing held and the memos out of the page cache.
Timed coldSearch(const MemoStore& store, const fs::path& data, Listener& listener,
                 const std::shared_ptr<const FindRows>& rows, const std::string& word)
{
    MemoFinder coldFinder(store, finderOptions(store));
    coldFinder.setListener([&](FindUpdate&& u) { listener(std::move(u)); });
    evict(data);
    return timedSearch(coldFinder, listener, rows, word, true);
}

// Each query five times, their times in turn.
std::vector<double> timedQueries(MemoFinder& finder, Listener& listener,
                                 const std::shared_ptr<const FindRows>& rows,
                                 std::initializer_list<const char*> queries, bool inText)
{
    std::vector<double> times;
    for (const char* q : queries)
        for (int i = 0; i < 5; ++i)
            times.push_back(timedSearch(finder, listener, rows, q, inText).totalMs);
    return times;
}

void printFloors(std::map<std::string, std::vector<double>>& floors)
{
    std::printf("\n%-44s %8s %8s %8s\n", "floor (ms)", "min", "median", "max");
    for (auto& [name, v] : floors) {
        std::sort(v.begin(), v.end());
        std::printf("%-44s %8.1f %8.1f %8.1f\n", name.c_str(), v.front(), median(v), v.back());
    }
}

// What one round measured.
struct Round
{
    Floors floor;
    double snapshot = 0;
    Timed firstTitle;
    double title = 0;
    Timed first, cold;
    double held = 0, heldNone = 0;
    std::size_t heldBytes = 0, heldMemos = 0;
    double rssGrowthMb = 0, cacheMb = 0;
    CachedRuns later;
};

void reportRound(int round, const Round& r, bool haveRg, std::size_t totalBytes,
                 std::vector<Goal>& goals)
{
    const double grep = r.floor.grep, rg = r.floor.rg, rgNone = r.floor.rgNone,
                 rgCold = r.floor.rgCold;
    std::printf("round %d: grep %.1f ms, rg %.1f ms (no word %.1f, cold %.1f); rows copied "
                "%.2f ms, first title query %.1f ms, title query %.2f ms; first text query "
                "%.1f ms (%zu hits, first after %.1f ms), cold %.1f ms; held %.2f ms, no word "
                "%.2f ms; held %.1f MB for %zu memos, resident growth %.1f MB; with the cache "
                "(%.1f MB) first text query %.1f ms (%zu hits), cold %.1f ms, as the run's "
                "first search %.1f ms\n",
                round + 1, grep, rg, rgNone, rgCold, r.snapshot, r.firstTitle.totalMs, r.title,
                r.first.totalMs, r.first.hits, r.first.firstHitMs, r.cold.totalMs, r.held,
                r.heldNone, r.heldBytes / 1e6, r.heldMemos, r.rssGrowthMb, r.cacheMb,
                r.later.cached.totalMs, r.later.cached.hits, r.later.cold.totalMs,
                r.later.first.totalMs);
    goals[0].ratios.push_back(r.held / grep);
    goals[1].ratios.push_back(haveRg ? r.held / rg : 0);
    goals[2].ratios.push_back(haveRg ? r.heldNone / rgNone : 0);
    goals[3].ratios.push_back(haveRg ? r.first.totalMs / rg : 0);
    goals[4].ratios.push_back(haveRg ? r.cold.totalMs / rgCold : 0);
    goals[5].ratios.push_back(r.first.totalMs / grep);
    goals[6].ratios.push_back(haveRg ? r.later.cached.totalMs / rg : 0);
    goals[7].ratios.push_back(haveRg ? r.later.cold.totalMs / rgCold : 0);
    goals[8].ratios.push_back(haveRg ? r.later.first.totalMs / rg : 0);
    goals[9].ratios.push_back(r.title / 5.0);
    goals[10].ratios.push_back(double(r.heldBytes) / double(totalBytes));
    goals[11].ratios.push_back(double(r.later.held) / double(totalBytes));
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path root =
        argc > 1 ? fs::path(argv[1]) : fs::path(PATAPATA_BENCH_DEFAULT_DIR) / "find-corpus";
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::size_t totalBytes = 0;
    makeCorpus(root, totalBytes);
    const fs::path data = root / "program" / patapata::names::DataFolder;
    const fs::path copy = root / "utf8";
    const fs::path cacheHome = root / "cache";
    const bool haveRg = std::system("rg --version > /dev/null 2>&1") == 0;
    if (!haveRg)
        std::fprintf(stderr, "rg (ripgrep) not found: its floors are left out (bench/find/run.sh "
                             "installs it)\n");

    MemoStore store((root / "program").string());
    const std::string cacheFile = TextCache(cacheHome.string(), store.DataFolderPath).Path();
    MemoGrid grid;
    if (!loadCorpusGrid(store, grid))
        return 1;
    std::printf("memos %d, memo bytes %.1f MB, log rows %d, %d cores to run on\n", kMemos,
                totalBytes / 1e6, grid.Rows(), WorkerPool::Cores());

    const std::string textWord = "議事録";
    const std::string noWord = "存在しない語";
    std::vector<Goal> goals = findGoals();
    std::map<std::string, std::vector<double>> floors;

    for (int round = 0; round < rounds; ++round) {
        const Floors floor = measureFloors(copy, textWord, noWord, haveRg, floors);
        commandMs(grepCommand(data, "x"), 1);

        Listener listener;
        const long rssBefore = rssKb();
        // The first run ever: no cache.
        fs::remove(cacheFile);
        const Timed cold = coldSearch(store, data, listener, FindRowsOf(grid), textWord);
        commandMs(grepCommand(data, "x"), 1);

        MemoFinder finder(store, finderOptions(store, cacheHome));
        finder.setListener([&](FindUpdate&& u) { listener(std::move(u)); });
        auto start = Clock::now();
        const std::shared_ptr<const FindRows> rows = FindRowsOf(grid);
        const double snapshot = ms(Clock::now() - start);
        const Timed firstTitle = timedSearch(finder, listener, rows, "会議", false);

        const std::vector<double> title = timedQueries(
            finder, listener, rows,
            {"会議", "ｶﾀｶﾅ", "かいぎ よてい", "ﾌﾟﾛｼﾞｪｸﾄ", "31999.txt", "存在しない"}, false);

        const Timed first = timedSearch(finder, listener, rows, textWord, true);
        const long rssAfter = rssKb();
        finder.waitKept(); // the cache is written after the first full read
        const double cacheMb = fs::exists(cacheFile) ? fs::file_size(cacheFile) / 1e6 : 0;

        const CachedRuns later = cachedRuns(store, cacheHome, data, listener, rows, textWord);
        commandMs(grepCommand(data, "x"), 1);

        const std::vector<double> held = timedQueries(finder, listener, rows,
                                                      {"議事録", "りょうしゅうしょ", "存在しない語",
                                                       "SERVER ｻｰﾊﾞｰ", "締め切り 猫", "アンケート"},
                                                      true);
        const std::vector<double> heldNone =
            timedQueries(finder, listener, rows, {noWord.c_str()}, true);
        const std::size_t heldBytes = finder.heldBytes();

        reportRound(round,
                    {floor, snapshot, firstTitle, median(title), first, cold, median(held),
                     median(heldNone), heldBytes, finder.heldMemos(), (rssAfter - rssBefore) / 1e3,
                     cacheMb, later},
                    haveRg, totalBytes, goals);
    }

    printFloors(floors);
    printGoals(goals);
    return 0;
}
