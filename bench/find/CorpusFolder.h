#pragma once
// The find benchmarks' program folder of 32,767 memos with its UTF-8 copy, and
// the floors timed beside them: grep and ripgrep over the copy.
#include "Corpus.h"
#include "catalogue/grid/MemoGrid.h"
#include "store/MemoStore.h"
#include "store/Names.h"
#include "support/Bytes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace patapata::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline void writeFile(const fs::path& path, const std::string& bytes)
{
    test::WriteBytes(path.string(), bytes);
}

// Program folder and the UTF-8 copy; made once and kept for later runs.
inline void makeCorpus(const fs::path& root, std::size_t& totalBytes)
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

// The corpus's log in a grid, its two creation rows taken out as the start-up
// takes them; false when there is no log.
inline bool loadCorpusGrid(MemoStore& store, MemoGrid& grid)
{
    auto lines = store.ReadLogLines();
    if (!lines) {
        std::fprintf(stderr, "no log\n");
        return false;
    }
    grid.AddLines(std::move(lines).value());
    grid.RemoveRow(0);
    grid.RemoveRow(0);
    return true;
}

inline double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The median time of a shell command over a few runs.
inline double commandMs(const std::string& command, int runs = 5)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        const int status = std::system(command.c_str());
        times.push_back(ms(Clock::now() - start));
        if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) > 1)
            std::fprintf(stderr, "failed: %s\n", command.c_str());
    }
    return median(times);
}

inline std::string grepCommand(const fs::path& folder, const std::string& word)
{
    return "LC_ALL=C grep -rlF '" + word + "' '" + folder.string() + "' > /dev/null";
}

inline std::string rgCommand(const fs::path& folder, const std::string& word)
{
    return "rg -l -F '" + word + "' '" + folder.string() + "' > /dev/null";
}

} // namespace patapata::bench
