// The memo store on a full log (32,767 entries with 15-character Japanese
// titles, about 1.6 MB), beside the floors the operations cannot beat: one
// read() of the file, one iconv call decoding it, one write() and fsync.
#include "store/MemoStore.h"
#include "store/log/LogLines.h"
#include "store/os/FileIo.h"
#include "support/TestFolder.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <filesystem>
#include <iconv.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using patapata::MemoStore;

constexpr int kEntries = 32767;

// A program folder on the same file system as the working folder (not a tmpfs,
// where fsync costs nothing), made once for the whole run.
class Fixture
{
public:
    Fixture() : dir(std::filesystem::current_path(), "bench-store-")
    {
        store = std::make_unique<MemoStore>(dir.path());
        if (!store->PrepareDataFolder() || !store->WriteDefaultSettings())
            throw std::runtime_error("cannot prepare the program folder");

        // Titles of 15 characters drawn from hiragana and kanji, varied per entry.
        static const char* const pool[] = {"あ", "い", "う", "え", "お", "か", "き", "く",
                                           "日", "本", "語", "買", "物", "予", "定", "会",
                                           "議", "録", "ノ", "ー", "ト", "メ", "モ"};
        const std::size_t poolSize = std::size(pool);
        listText = MemoStore::LogHeaderBytes();
        for (int i = 0; i < kEntries; ++i) {
            std::string title;
            for (int k = 0; k < 15; ++k)
                title += pool[(static_cast<std::size_t>(i) * 7 + k * 3) % poolSize];
            std::string entry = "24/05/" + std::string(i % 28 < 9 ? "0" : "") +
                                std::to_string(i % 28 + 1) + "\t" + patapata::test::Cp932(title) +
                                "\t" + std::to_string(i + 2) + ".txt";
            listText += "\r" + entry;
        }
        if (!store->RewriteLog(listText))
            throw std::runtime_error("cannot write the log");
        fileBytes = std::filesystem::file_size(store->LogPath);
    }

    const patapata::test::TestFolder dir;
    std::unique_ptr<MemoStore> store;
    std::string listText;
    std::uintmax_t fileBytes = 0;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

std::string readPlain(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    ::fstat(fd, &st);
    std::string buf(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < buf.size()) {
        ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return buf;
}

void setBytes(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fixture().fileBytes));
}

void BM_PlainRead(benchmark::State& state)
{
    const std::string& path = fixture().store->LogPath;
    for (auto _ : state)
        benchmark::DoNotOptimize(readPlain(path));
    setBytes(state);
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMicrosecond);

void BM_IconvDecodeAll(benchmark::State& state)
{
    const std::string bytes = readPlain(fixture().store->LogPath);
    iconv_t cd = iconv_open("UTF-8", "CP932");
    std::string out(bytes.size() * 3, '\0');
    for (auto _ : state) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(bytes.data());
        std::size_t inLeft = bytes.size();
        char* dst = out.data();
        std::size_t dstLeft = out.size();
        benchmark::DoNotOptimize(iconv(cd, &in, &inLeft, &dst, &dstLeft));
        benchmark::ClobberMemory();
    }
    iconv_close(cd);
    setBytes(state);
}
BENCHMARK(BM_IconvDecodeAll)->Unit(benchmark::kMicrosecond);

void BM_ReadLogLines(benchmark::State& state)
{
    MemoStore& store = *fixture().store;
    for (auto _ : state) {
        auto lines = store.ReadLogLines();
        if (!lines || lines->size() != kEntries + 1)
            state.SkipWithError("ReadLogLines failed");
        benchmark::DoNotOptimize(lines);
    }
    setBytes(state);
}
BENCHMARK(BM_ReadLogLines)->Unit(benchmark::kMicrosecond);

// The same, with freeing the lines left out of the timing.
void BM_ReadLogLinesKept(benchmark::State& state)
{
    MemoStore& store = *fixture().store;
    for (auto _ : state) {
        auto lines = store.ReadLogLines();
        state.PauseTiming();
        if (!lines || lines->size() != kEntries + 1)
            state.SkipWithError("ReadLogLines failed");
        {
            auto dropped = std::move(lines);
        }
        state.ResumeTiming();
    }
    setBytes(state);
}
BENCHMARK(BM_ReadLogLinesKept)->Unit(benchmark::kMicrosecond);

// What the split costs by itself: the lines' places found in bytes already in
// memory, the copy of the bytes left out of the timing.
void BM_SplitInMemory(benchmark::State& state)
{
    const std::string bytes = readPlain(fixture().store->LogPath);
    for (auto _ : state) {
        state.PauseTiming();
        std::string copy = bytes;
        state.ResumeTiming();
        patapata::LogLines lines(std::move(copy));
        benchmark::DoNotOptimize(lines.size());
        state.PauseTiming();
        {
            auto dropped = std::move(lines);
        }
        state.ResumeTiming();
    }
    setBytes(state);
}
BENCHMARK(BM_SplitInMemory)->Unit(benchmark::kMicrosecond);

void BM_PlainWriteFsync(benchmark::State& state)
{
    const std::string path = fixture().dir.file("plain.csv");
    const std::string bytes = readPlain(fixture().store->LogPath);
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        ::fsync(fd);
        ::close(fd);
    }
    setBytes(state);
}
BENCHMARK(BM_PlainWriteFsync)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RewriteLog(benchmark::State& state)
{
    MemoStore& store = *fixture().store;
    const std::string& text = fixture().listText;
    for (auto _ : state) {
        if (!store.RewriteLog(text))
            state.SkipWithError("RewriteLog failed");
    }
    setBytes(state);
}
BENCHMARK(BM_RewriteLog)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TakeNextMemoNumber(benchmark::State& state)
{
    MemoStore& store = *fixture().store;
    for (auto _ : state) {
        if (!store.TakeNextMemoNumber()) {
            // Back to the start once the numbers run out.
            state.PauseTiming();
            if (!store.WriteDefaultSettings())
                state.SkipWithError("cannot reset the settings");
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_TakeNextMemoNumber)->Unit(benchmark::kMillisecond)->UseRealTime();

// Publishing a large working memo (256 MiB): the time against the bytes, and the
// peak memory the process grew by, which the chunked copy keeps near one chunk.
void BM_PublishLargeMemo(benchmark::State& state)
{
    const std::string& folder = fixture().dir.path();
    const std::string source = folder + "/large-memo.txt";
    constexpr std::size_t kBytes = 256u << 20;
    {
        std::string chunk(1 << 20, 'x');
        for (std::size_t i = 0; i < chunk.size(); i += 64)
            chunk[i] = '\n';
        const int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (std::size_t done = 0; done < kBytes; done += chunk.size())
            if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size()))
                state.SkipWithError("cannot write the memo");
        ::close(fd);
    }
    struct rusage before;
    ::getrusage(RUSAGE_SELF, &before);
    int n = 0;
    for (auto _ : state) {
        const std::string target = folder + "/memodata/large-" + std::to_string(n++) + ".txt";
        bool published = false;
        if (!patapata::fileio::PublishCopy(patapata::FileSystem::Real(), source, target, published))
            state.SkipWithError("PublishCopy failed");
        state.PauseTiming();
        std::filesystem::remove(target);
        state.ResumeTiming();
    }
    struct rusage after;
    ::getrusage(RUSAGE_SELF, &after);
    state.counters["peak_growth_KiB"] = static_cast<double>(after.ru_maxrss - before.ru_maxrss);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kBytes));
    std::filesystem::remove(source);
}
BENCHMARK(BM_PublishLargeMemo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
