// Folding memo text for the finder: the table against ICU for the whole text,
// over the find benchmark's kind of memo (bytes per second are memo bytes).
#include "Corpus.h"
#include "find/TextFold.h"
#include "find/TextMarks.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace patapata;

namespace {

const std::vector<std::string>& memos()
{
    static const std::vector<std::string> texts = [] {
        std::mt19937 random(11);
        std::vector<std::string> t;
        for (int n = 0; n < 1000; ++n)
            t.push_back(bench::makeText(random, bench::kMemoBytes));
        return t;
    }();
    return texts;
}

template <std::string (*Fold)(std::string_view)> void foldMemos(benchmark::State& state)
{
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const std::string& text : memos()) {
            benchmark::DoNotOptimize(Fold(text));
            bytes += text.size();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_FoldTable(benchmark::State& state)
{
    foldMemos<FoldText>(state);
}
void BM_FoldIcu(benchmark::State& state)
{
    foldMemos<FoldTextWithIcu>(state);
}
BENCHMARK(BM_FoldTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FoldIcu)->Unit(benchmark::kMillisecond);

// What the find window does for each row it paints: the words found marked
// in the line a hit carries (at most 400 characters). A window shows about 20
// rows; one iteration marks 20 such lines.
void BM_MarkShownLines(benchmark::State& state)
{
    std::vector<std::string> lines;
    for (std::size_t n = 0; n < 20; ++n) {
        const std::string& text = memos()[n];
        std::size_t end = 0;
        for (int chars = 0; end < text.size() && chars < 400; ++chars) {
            ++end;
            while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
                ++end;
        }
        lines.push_back(text.substr(0, end));
    }
    const std::vector<std::string> words = FoldedQueryWords("めも 会議");
    for (auto _ : state)
        for (const std::string& line : lines)
            benchmark::DoNotOptimize(FoldedMatches(line, words));
}
BENCHMARK(BM_MarkShownLines)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
