// The memo list at its largest: 32,767 log lines of Japanese titles.
#include "catalogue/commands/Catalogue.h"
#include "catalogue/grid/MemoGrid.h"
#include "catalogue/texts/ShownText.h"
#include "store/MemoStore.h"
#include "support/FakePorts.h"
#include "support/TestFolder.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace patapata {
namespace {

constexpr int kEntries = 32767;

// A log line as the store command writes it: date, 15 CP932 characters, file name.
std::vector<std::string> FullLog()
{
    std::vector<std::string> lines;
    lines.reserve(kEntries);
    lines.push_back("\x8d\xec\x90\xac\x93\xfa\t\x83\x5e\x83\x43\x83\x67\x83\x8b\t"
                    "\x83\x74\x83\x41\x83\x43\x83\x8b\x96\xbc");
    std::string title;
    for (int i = 0; i < 15; ++i)
        title += "\x93\xfa"; // 日
    for (int n = 2; static_cast<int>(lines.size()) < kEntries; ++n)
        lines.push_back("24/05/06\t" + title + "\t" + std::to_string(n) + ".txt");
    return lines;
}

void BM_GridAddItems(benchmark::State& state)
{
    const std::vector<std::string> lines = FullLog();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::string> copy = lines;
        state.ResumeTiming();
        MemoGrid grid;
        grid.AddItems(std::move(copy));
        benchmark::DoNotOptimize(grid.Rows());
    }
}
BENCHMARK(BM_GridAddItems)->Unit(benchmark::kMillisecond);

// The load's way: the log's buffer and its lines' places taken over whole.
void BM_GridAddLines(benchmark::State& state)
{
    std::string bytes;
    for (const std::string& line : FullLog())
        bytes += line + "\r\n";
    for (auto _ : state) {
        state.PauseTiming();
        LogLines lines(bytes);
        state.ResumeTiming();
        MemoGrid grid;
        grid.AddLines(std::move(lines));
        grid.RemoveRow(0);
        grid.RemoveRow(0);
        benchmark::DoNotOptimize(grid.Rows());
    }
}
BENCHMARK(BM_GridAddLines)->Unit(benchmark::kMicrosecond);

void BM_GridAddItemEach(benchmark::State& state)
{
    const std::vector<std::string> lines = FullLog();
    for (auto _ : state) {
        MemoGrid grid;
        for (const std::string& line : lines)
            grid.AddItem(line);
        benchmark::DoNotOptimize(grid.Rows());
    }
}
BENCHMARK(BM_GridAddItemEach)->Unit(benchmark::kMillisecond);

void BM_GridBlockTextWholeList(benchmark::State& state)
{
    MemoGrid grid;
    grid.AddItems(FullLog());
    grid.selectRows(0, grid.Rows() - 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(grid.BlockText());
}
BENCHMARK(BM_GridBlockTextWholeList)->Unit(benchmark::kMillisecond);

void BM_GridRemoveFirstRow(benchmark::State& state)
{
    MemoGrid grid;
    grid.AddItems(FullLog());
    for (auto _ : state) {
        grid.RemoveRow(1);
        state.PauseTiming();
        grid.AddItem("24/05/06\tx\t9.txt");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GridRemoveFirstRow)->Unit(benchmark::kMicrosecond);

// What the list's model does for every cell it paints: a title as the store
// writes it, and a hand-made one of 140 MB, of which only the head is decoded.
void BM_ShownCellText(benchmark::State& state)
{
    std::string cell;
    for (int i = 0; i < state.range(0); ++i)
        cell += "\x93\xfa"; // 日
    for (auto _ : state)
        benchmark::DoNotOptimize(ShownCellText(cell));
}
BENCHMARK(BM_ShownCellText)->Arg(15)->Arg(70 * 1024 * 1024)->Unit(benchmark::kMicrosecond);

// The whole start-up of the catalogue, log read from disk included.
void BM_CatalogueStartUp(benchmark::State& state)
{
    const test::TestFolder dir;
    std::string log;
    for (const std::string& line : FullLog())
        log += line + "\r\n";
    dir.write("memodata/memo.csv", log);
    MemoStore store(dir.path());
    if (!store.WriteDefaultSettings()) {
        state.SkipWithError("cannot write the settings");
        return;
    }
    for (auto _ : state) {
        MemoGrid grid;
        test::FakeUi ui;
        test::FakeLauncher launcher;
        Catalogue catalogue(store, grid, ui, launcher);
        catalogue.StartUp();
        if (!ui.boxes.empty()) {
            state.SkipWithError("the start-up did not read the log");
            break;
        }
        benchmark::DoNotOptimize(grid.Rows());
    }
}
BENCHMARK(BM_CatalogueStartUp)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace patapata
