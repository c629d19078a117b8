// What the merge of conflict copies costs on a full catalogue (a log of 32,765
// entries and a memo file for each), on the real disk: the look for copies that
// every follow of the log makes, the base kept after a follow, and a merge of
// a log copy with one memo number taken on both machines, and the tidy of a
// followed log.
#include "catalogue/sync/SyncMerge.h"
#include "store/MemoStore.h"
#include "support/TestFolder.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace patapata {
namespace {

constexpr int kLastNumber = 32766;
const std::string kTag = ".sync-conflict-20261220-165741-XGYWUNU";

std::string BenchBase()
{
    const char* base = std::getenv("PATAPATA_BENCH_DIR");
    return base ? base : PATAPATA_BENCH_DEFAULT_DIR;
}

std::string Line(int n, const std::string& title)
{
    return "26/12/20\t" + title + "\t" + std::to_string(n) + ".txt\r\n";
}

// A full catalogue, made once; the state folder beside it.
class FullCatalogue
{
public:
    FullCatalogue() : m_folder(BenchBase(), "merge-"), m_state(BenchBase(), "state-")
    {
        m_folder.makeFolder("memodata");
        m_log = MemoStore::LogHeaderBytes() + "\r\n";
        for (int n = 2; n < kLastNumber; ++n) {
            m_log += Line(n, "memo " + std::to_string(n));
            m_folder.write("memodata/" + std::to_string(n) + ".txt",
                           "memo " + std::to_string(n) + "\r\nbody\r\n");
        }
        reset();
    }

    // The log and the settings file as before a merge; no copy.
    void reset()
    {
        m_folder.write("memo.ini", "[EDITOR]\r\nNOTEPAD.EXE\r\n[NUMBER]\r\n" +
                                       std::to_string(kLastNumber - 1) + "\r\n[TITLE]\r\nT\r\n");
        m_folder.write("memodata/memo.csv", m_log);
        m_folder.remove("memodata/" + std::to_string(kLastNumber) + ".txt");
        ::sync();
    }

    const test::TestFolder& folder() const { return m_folder; }
    const std::string& log() const { return m_log; }
    MemoStore& store() { return m_store; }
    const std::string& state() const { return m_state.path(); }

private:
    test::TestFolder m_folder;
    test::TestFolder m_state;
    std::string m_log;
    MemoStore m_store{m_folder.path()};
};

FullCatalogue& Scene()
{
    static FullCatalogue scene;
    return scene;
}

void BM_LookForCopiesNoneThere(benchmark::State& state)
{
    FullCatalogue& scene = Scene();
    SyncMerge merge(scene.store(), scene.state());
    for (auto _ : state) {
        const SyncMergeOutcome outcome = merge.MergeConflictCopies();
        if (outcome.copiesFound != 0 || outcome.failed) {
            state.SkipWithError("found a copy");
            break;
        }
    }
}
BENCHMARK(BM_LookForCopiesNoneThere)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KeepLogAsBase(benchmark::State& state)
{
    FullCatalogue& scene = Scene();
    SyncMerge merge(scene.store(), scene.state());
    for (auto _ : state)
        merge.KeepLogAsBase();
    if (!merge.HasBase())
        state.SkipWithError("no base kept");
}
BENCHMARK(BM_KeepLogAsBase)->Unit(benchmark::kMillisecond)->UseRealTime();

// The tidy every follow makes, nothing to take out: after a delete here, and
// with the log holding no file twice.
void BM_TidyFollowedLogNothingToTake(benchmark::State& state)
{
    FullCatalogue& scene = Scene();
    SyncMerge merge(scene.store(), scene.state());
    merge.NoteDeleted({"26/12/20\tgone\t" + std::to_string(kLastNumber + 1) + ".txt"});
    for (auto _ : state) {
        if (merge.TidyLog()) {
            state.SkipWithError("took a line out");
            break;
        }
    }
}
BENCHMARK(BM_TidyFollowedLogNothingToTake)->Unit(benchmark::kMillisecond)->UseRealTime();

// The other machine stored one memo under the number this one took last.
void BM_MergeLogCopyAndNumberTakenTwice(benchmark::State& state)
{
    FullCatalogue& scene = Scene();
    const int n = kLastNumber - 1;
    for (auto _ : state) {
        state.PauseTiming();
        scene.reset();
        SyncMerge merge(scene.store(), scene.state());
        merge.KeepLogAsBase();
        scene.folder().write("memodata/memo.csv", scene.log() + Line(n, "ours"));
        scene.folder().write("memodata/" + std::to_string(n) + ".txt", "ours\r\n");
        scene.folder().write("memodata/memo" + kTag + ".csv", scene.log() + Line(n, "theirs"));
        scene.folder().write("memodata/" + std::to_string(n) + kTag + ".txt", "theirs\r\n");
        ::sync();
        state.ResumeTiming();

        const SyncMergeOutcome outcome = merge.MergeConflictCopies();

        if (outcome.failed || outcome.renumbered.size() != 1) {
            state.SkipWithError("the merge did not succeed");
            break;
        }
    }
}
BENCHMARK(BM_MergeLogCopyAndNumberTakenTwice)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace patapata
