// The held text scanned for a query's words: the arena's blocks with the
// vector filter on a few persistent threads, against a memmem over a string
// per memo on one. The memos are the find benchmark's, folded, in memory.
#include "Corpus.h"
#include "find/TextArena.h"
#include "find/TextFold.h"
#include "find/TextScan.h"
#include "find/WorkerPool.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

using namespace patapata;

namespace {

struct Held
{
    std::vector<std::string> strings;
    TextArena arena;
};

Held& held()
{
    static Held* h = [] {
        auto* made = new Held;
        std::mt19937 random(11);
        for (int n = 0; n < bench::kMemos; ++n) {
            made->strings.push_back(FoldText(bench::makeText(random, bench::kMemoBytes)));
            made->arena.Add(made->strings.back());
        }
        return made;
    }();
    return *h;
}

const std::vector<std::string> kWords[] = {
    {"議事録"},             // in one memo of eight
    {"存在しない語"},       // in none
    {"server", "サーバー"}, // in most
};

void BM_ScanArena(benchmark::State& state)
{
    Held& h = held();
    WorkerPool pool(static_cast<int>(state.range(0)));
    const std::vector<std::string>& words = kWords[state.range(1)];
    std::vector<std::vector<std::uint8_t>> holding;
    for (auto _ : state) {
        h.arena.Scan(words, pool, holding, {});
        benchmark::DoNotOptimize(holding.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(h.arena.bytes()));
    state.SetLabel(ScanKindName(FastestScanKind()));
}

void BM_MemmemPerMemo(benchmark::State& state)
{
    Held& h = held();
    const std::vector<std::string>& words = kWords[state.range(0)];
    std::vector<std::uint8_t> hits(h.strings.size());
    for (auto _ : state) {
        for (std::size_t m = 0; m < h.strings.size(); ++m) {
            bool all = true;
            for (const std::string& w : words)
                all = all && ::memmem(h.strings[m].data(), h.strings[m].size(), w.data(), w.size());
            hits[m] = all;
        }
        benchmark::DoNotOptimize(hits.data());
    }
}

BENCHMARK(BM_ScanArena)
    ->ArgsProduct({{1, 2, 8}, {0, 1, 2}})
    ->ArgNames({"threads", "words"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_MemmemPerMemo)->DenseRange(0, 2)->ArgName("words")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
