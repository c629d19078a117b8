// Start-up benchmark. Builds a program folder whose log holds 32,767 entries,
// puts the built program and the floor program into it, and starts each N
// times, alternating, measuring the wall time from fork to the "first-paint"
// line each prints after its first painted frame, and the peak resident memory
// of each child (wait4). The platform is the caller's QT_QPA_PLATFORM
// (offscreen when unset). Usage: bench_startup [runs [entries]]
// bench_startup --prepare DIR only builds the folder DIR (for a profiler).
// Built a second time as bench_startup_files (PATAPATA_MEMO_FILES): a memo
// file on disk for every entry, the floor a bare window with one QTableView,
// and each run measured to the first frame in which the list shows rows.
#include "store/MemoStore.h"
#include "store/text/TextCodec.h"
#include "support/TestFolder.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

#ifdef PATAPATA_MEMO_FILES
constexpr bool kMemoFiles = true;
constexpr int kDefaultRuns = 11;
constexpr double kTimeGoal = 1.10;
#else
constexpr bool kMemoFiles = false;
constexpr int kDefaultRuns = 15;
constexpr double kTimeGoal = 1.25;
#endif

struct Sample
{
    double ms = 0;
    double cpuMs = 0; // user + system time of the child, less disturbed by other load
    long maxRssKiB = 0;
};

// A 15-character Japanese title that differs from entry to entry.
std::string title(int n)
{
    static const char32_t pool[] =
        U"会議議事録買物予定読書感想旅行計画料理献立仕事連絡日記覚書電話番号";
    constexpr int poolSize = sizeof pool / sizeof pool[0] - 1;
    std::u32string text;
    for (int i = 0; i < 15; ++i)
        text += pool[(n * 7 + i * 13) % poolSize];
    std::string utf8;
    for (char32_t c : text) {
        utf8 += static_cast<char>(0xE0 | (c >> 12));
        utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
    return utf8;
}

bool prepareFolder(const fs::path& folder, int entries)
{
    patapata::MemoStore store(folder.string());
    if (!store.WriteDefaultSettings() || !store.PrepareDataFolder())
        return false;
    std::string log = patapata::MemoStore::LogHeaderBytes() + "\r\n";
    for (int n = 2; n < entries + 2; ++n) {
        auto entry =
            patapata::EncodeCp932("26/12/20\t" + title(n) + "\t" + std::to_string(n) + ".txt");
        if (!entry)
            return false;
        log += entry.value() + "\r\n";
    }
    patapata::test::WriteBytes(store.LogPath, log);
    std::printf("log: %d entries, %zu bytes\n", entries, log.size());
    if (kMemoFiles) {
        for (int n = 2; n < entries + 2; ++n) {
            auto text = patapata::EncodeCp932(title(n) + "\r\n" + title(n + 1) + "\r\n");
            if (!text)
                return false;
            patapata::test::WriteBytes(store.MemoFilePath(std::to_string(n) + ".txt"),
                                       text.value());
        }
        std::printf("memo files: %d\n", entries);
    }
    return true;
}

// Hard-links the program into the folder (a copy where that fails), so its
// program folder is the bench's folder.
fs::path place(const fs::path& program, const fs::path& folder)
{
    const fs::path target = folder / program.filename();
    std::error_code ec;
    fs::create_hard_link(program, target, ec);
    if (ec)
        fs::copy_file(program, target, fs::copy_options::overwrite_existing);
    return target;
}

bool runOnce(const fs::path& program, const char* platform, Sample& sample)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return false;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        setenv("QT_QPA_PLATFORM", platform, 1);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    std::string out;
    char buffer[256];
    bool marked = false;
    ssize_t got;
    while (!marked && (got = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        out.append(buffer, static_cast<size_t>(got));
        marked = out.find("first-paint\n") != std::string::npos;
    }
    const auto painted = std::chrono::steady_clock::now();
    close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    sample.ms = std::chrono::duration<double, std::milli>(painted - start).count();
    sample.maxRssKiB = usage.ru_maxrss;
    auto toMs = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    sample.cpuMs = toMs(usage.ru_utime) + toMs(usage.ru_stime);
    return marked && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

template <typename T, typename F> double median(std::vector<T> values, F key)
{
    std::vector<double> keys;
    for (const T& v : values)
        keys.push_back(key(v));
    std::sort(keys.begin(), keys.end());
    const size_t n = keys.size();
    return n % 2 ? keys[n / 2] : (keys[n / 2 - 1] + keys[n / 2]) / 2;
}

// "min-max" of the wall times, to show how far runs spread on a loaded machine.
std::string spread(const std::vector<Sample>& samples)
{
    double lo = samples.front().ms, hi = lo;
    for (const Sample& s : samples) {
        lo = std::min(lo, s.ms);
        hi = std::max(hi, s.ms);
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.1f-%.1f", lo, hi);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--prepare") == 0) {
        const fs::path folder = argv[2];
        fs::create_directories(folder);
        if (!prepareFolder(folder, 32767))
            return 1;
        place(PATAPATA_PROGRAM, folder);
        place(PATAPATA_FLOOR, folder);
        return 0;
    }
    int runs = kDefaultRuns;
    int entries = 32767;
    if (argc > 1)
        runs = std::max(1, std::atoi(argv[1]));
    if (argc > 2)
        entries = std::max(0, std::atoi(argv[2]));
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform || !*platform)
        platform = "offscreen";

    const patapata::test::TestFolder dir("/tmp", "patapata-startup-");
    const fs::path folder = dir.path();
    if (!prepareFolder(folder, entries)) {
        std::fprintf(stderr, "cannot prepare %s\n", folder.c_str());
        return 1;
    }
    const fs::path program = place(PATAPATA_PROGRAM, folder);
    const fs::path floor = place(PATAPATA_FLOOR, folder);

    std::vector<Sample> full, bare;
    Sample warm;
    bool ok = runOnce(program, platform, warm) && runOnce(floor, platform, warm);
    for (int i = 0; ok && i < runs; ++i) {
        Sample a, b;
        ok = runOnce(floor, platform, b) && runOnce(program, platform, a);
        full.push_back(a);
        bare.push_back(b);
    }
    if (!ok) {
        std::fprintf(stderr, "a run did not report its first painted frame\n");
        return 1;
    }

    auto ms = [](const Sample& s) { return s.ms; };
    auto cpu = [](const Sample& s) { return s.cpuMs; };
    auto rss = [](const Sample& s) { return static_cast<double>(s.maxRssKiB); };
    const double fullMs = median(full, ms), bareMs = median(bare, ms);
    const double fullRss = median(full, rss), bareRss = median(bare, rss);
    const double ratio = fullMs / bareMs;
    const double extraMiB = (fullRss - bareRss) / 1024;
    std::printf("platform %s, %d runs each (median)\n", platform, runs);
    std::printf("  catalogue: %8.1f ms  (cpu %6.1f ms)  peak %7.1f MiB  min-max %s ms\n", fullMs,
                median(full, cpu), fullRss / 1024, spread(full).c_str());
    std::printf("  floor:     %8.1f ms  (cpu %6.1f ms)  peak %7.1f MiB  min-max %s ms\n", bareMs,
                median(bare, cpu), bareRss / 1024, spread(bare).c_str());
    std::printf("  time ratio %.2f (goal <= %.2f), extra memory %.1f MiB (goal <= 8)\n", ratio,
                kTimeGoal, extraMiB);
    const bool met = ratio <= kTimeGoal && extraMiB <= 8;
    std::printf("  %s\n", met ? "goals met" : "GOALS MISSED");
    return met ? 0 : 2;
}
