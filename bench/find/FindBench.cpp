// The finder on a full catalogue: 32,767 memos of about 2 KB, Japanese and
// ASCII mixed, half CP932 and half UTF-8, with a full log. Against a floor
// measured in the same run: LC_ALL=C grep -rlF over a UTF-8 copy of the memos.
// Run: build/bench/find/bench_find [folder]   (default: beside the binary)
#include "Corpus.h"
#include "catalogue/MemoFinder.h"
#include "catalogue/MemoGrid.h"
#include "store/MemoStore.h"
#include "store/Names.h"
#include "support/Bytes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;
using namespace patapata;
using Clock = std::chrono::steady_clock;
using namespace patapata::bench;

namespace {

void writeFile(const fs::path& path, const std::string& bytes)
{
    test::WriteBytes(path.string(), bytes);
}

// Program folder and the UTF-8 copy; made once and kept for later runs.
void makeCorpus(const fs::path& root, std::size_t& totalBytes)
{
    const fs::path data = root / "program" / patapata::names::DataFolder;
    const fs::path copy = root / "utf8";
    totalBytes = 0;
    if (fs::exists(root / "complete")) {
        for (const auto& entry : fs::directory_iterator(data))
            if (entry.path().filename() != patapata::names::LogFile)
                totalBytes += entry.file_size();
        return;
    }
    fs::remove_all(root);
    fs::create_directories(data);
    fs::create_directories(copy);
    std::mt19937 random(11);
    std::string log = MemoStore::LogHeaderBytes() + "\r\n";
    for (int n = 1; n <= kMemos; ++n) {
        const std::string name = std::to_string(n) + ".txt";
        const std::string t = title(random);
        const std::string text = t + "\r\n" + makeText(random, kMemoBytes);
        const std::string bytes = n % 2 ? test::Cp932(text) : text;
        writeFile(data / name, bytes);
        writeFile(copy / name, text);
        totalBytes += bytes.size();
        log += test::Cp932("26/12/01\t" + t + "\t" + name + "\r\n");
    }
    writeFile(data / patapata::names::LogFile, log);
    writeFile(root / "program" / patapata::names::SettingsFile,
              "[EDITOR]\r\nNOTEPAD.EXE\r\n[NUMBER]\r\n32767\r\n");
    writeFile(root / "complete", "");
}

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double grepMs(const fs::path& copy, const std::string& word)
{
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        const std::string command =
            "LC_ALL=C grep -rlF '" + word + "' '" + copy.string() + "' > /dev/null";
        const auto start = Clock::now();
        const int status = std::system(command.c_str());
        runs.push_back(ms(Clock::now() - start));
        if (status == -1)
            std::fprintf(stderr, "grep failed\n");
    }
    return median(runs);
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

} // namespace

int main(int argc, char** argv)
{
    const fs::path root =
        argc > 1 ? fs::path(argv[1]) : fs::path(PATAPATA_BENCH_DEFAULT_DIR) / "find-corpus";
    std::size_t totalBytes = 0;
    makeCorpus(root, totalBytes);

    MemoStore store((root / "program").string());
    MemoGrid grid;
    auto lines = store.ReadLogLines();
    if (!lines) {
        std::fprintf(stderr, "no log\n");
        return 1;
    }
    grid.AddLines(std::move(lines).value());
    grid.RemoveRow(0);
    grid.RemoveRow(0);

    // The files in the page cache, as the floor wants them.
    const std::string textWord = "議事録";
    const double grep = grepMs(root / "utf8", textWord);
    const double grepRare = grepMs(root / "utf8", "存在しない語");
    grepMs(root / "program" / patapata::names::DataFolder, "x");

    std::printf("memos %d, memo bytes %.1f MB, log rows %d\n", kMemos, totalBytes / 1e6,
                grid.Rows());
    std::printf("floor: LC_ALL=C grep -rlF %s: %.1f ms; a word in no memo: %.1f ms\n",
                textWord.c_str(), grep, grepRare);

    Listener listener;
    const long rssBefore = rssKb();
    MemoFinder finder(store, [&](FindUpdate&& u) { listener(std::move(u)); });

    auto start = Clock::now();
    const std::shared_ptr<const FindRows> rows = FindRowsOf(grid);
    const double snapshot = ms(Clock::now() - start);
    const Timed firstTitle = timedSearch(finder, listener, rows, "会議", false);
    std::printf("rows copied from the grid: %.2f ms; first title query (titles folded): %.1f ms\n",
                snapshot, firstTitle.totalMs);

    std::vector<double> title;
    std::size_t titleHits = 0;
    for (const char* q : {"会議", "ｶﾀｶﾅ", "かいぎ よてい", "ﾌﾟﾛｼﾞｪｸﾄ", "31999.txt", "存在しない"}) {
        for (int i = 0; i < 5; ++i) {
            const Timed t = timedSearch(finder, listener, rows, q, false);
            title.push_back(t.totalMs);
            titleHits = std::max(titleHits, t.hits);
        }
    }
    std::printf("title query (median of 30, 6 queries): %.2f ms (goal <= 5 ms)\n", median(title));

    const Timed first = timedSearch(finder, listener, rows, textWord, true);
    const long rssAfter = rssKb();
    std::printf("first text query (nothing held): %.1f ms, %zu hits, first hit after %.1f ms "
                "(goal <= %.0f ms = 2 x grep, first hit <= 100 ms)\n",
                first.totalMs, first.hits, first.firstHitMs, 2 * grep);

    std::vector<double> held;
    for (const char* q : {"議事録", "りょうしゅうしょ", "存在しない語", "SERVER ｻｰﾊﾞｰ",
                          "締め切り 猫", "アンケート"}) {
        for (int i = 0; i < 5; ++i)
            held.push_back(timedSearch(finder, listener, rows, q, true).totalMs);
    }
    std::printf("text query, text held (median of 30, 6 queries): %.1f ms (goal <= %.1f ms = "
                "0.15 x grep)\n",
                median(held), 0.15 * grep);
    const Timed rare = timedSearch(finder, listener, rows, "存在しない語", true);
    std::printf("  a word in no memo, text held: %.1f ms\n", rare.totalMs);

    const std::size_t heldBytes = finder.heldBytes();
    std::printf("held text: %.1f MB for %zu memos = %.2f x the memos' bytes (goal <= 1.5); "
                "resident growth %.1f MB\n",
                heldBytes / 1e6, finder.heldMemos(), double(heldBytes) / double(totalBytes),
                (rssAfter - rssBefore) / 1e3);
    return 0;
}
