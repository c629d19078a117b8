// What keeping the catalogue in step costs on a full catalogue (a log of
// 32,765 entries, a memo file and a record for each), on the real disk: the
// look every follow makes when nothing changed, and the merge of a copy of
// the whole log with one memo number taken on both machines.
#include "catalogue/sync/Ledger.h"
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
const std::string kHere = "HEREHERE";
const std::string kThere = "THERETHE";

std::string BenchBase()
{
    const char* base = std::getenv("PATAPATA_BENCH_DIR");
    return base ? base : PATAPATA_BENCH_DEFAULT_DIR;
}

std::string Line(int n, const std::string& title)
{
    return "26/12/20\t" + title + "\t" + std::to_string(n) + ".txt";
}

// A full catalogue, made once, every memo stored on the other machine.
class FullCatalogue
{
public:
    FullCatalogue() : m_folder(BenchBase(), "merge-"), m_state(BenchBase(), "state-")
    {
        m_folder.makeFolder("memodata");
        m_log = MemoStore::LogHeaderBytes() + "\r\n";
        std::string journal;
        for (int n = 2; n < kLastNumber; ++n) {
            const std::string body = "memo " + std::to_string(n) + "\r\nbody\r\n";
            m_log += Line(n, "memo " + std::to_string(n)) + "\r\n";
            m_folder.write("memodata/" + std::to_string(n) + ".txt", body);
            LedgerRecord add;
            add.id = {kThere, static_cast<std::uint64_t>(n)};
            add.clock = static_cast<std::uint64_t>(n);
            add.file = std::to_string(n) + ".txt";
            add.line = Line(n, "memo " + std::to_string(n));
            add.print = MemoStore::FingerprintMemoBytes(body);
            journal += FormatRecord(add) + "\r\n";
        }
        m_folder.write("memodata/" + Ledger::JournalName(kThere), journal);
        reset();
    }

    // The log and the settings file as before a merge; no copy.
    void reset()
    {
        m_folder.write("memo.ini", "[EDITOR]\r\nNOTEPAD.EXE\r\n[NUMBER]\r\n" +
                                       std::to_string(kLastNumber - 1) + "\r\n[TITLE]\r\nT\r\n");
        m_folder.write("memodata/memo.csv", m_log);
        m_folder.remove("memodata/" + std::to_string(kLastNumber) + ".txt");
        m_folder.remove("memodata/" + Ledger::JournalName(kHere));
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

// The look every follow makes: the folder and the records as the last look left them.
void BM_ReconcileNothingChanged(benchmark::State& state)
{
    FullCatalogue& scene = Scene();
    SyncMerge merge(scene.store(), scene.state());
    merge.setMachine(kHere);
    static_cast<void>(merge.Reconcile());
    for (auto _ : state) {
        const SyncMergeOutcome outcome = merge.Reconcile();
        if (outcome.copiesFound != 0 || outcome.failed || outcome.logWritten) {
            state.SkipWithError("the look changed something");
            break;
        }
    }
}
BENCHMARK(BM_ReconcileNothingChanged)->Unit(benchmark::kMillisecond)->UseRealTime();

// The other machine's log lost to this one's with one more memo in it, whose
// number this machine took too: the copy of the log is merged, and this
// machine's memo moves to a number of its own.
void BM_MergeLogCopyAndNumberTakenTwice(benchmark::State& state)
{
    FullCatalogue& scene = Scene();
    const int n = kLastNumber - 1;
    for (auto _ : state) {
        state.PauseTiming();
        scene.reset();
        SyncMerge merge(scene.store(), scene.state());
        merge.setMachine(kHere);
        static_cast<void>(merge.Reconcile());
        scene.folder().write("memodata/memo.csv", scene.log() + Line(n, "theirs") + "\r\n");
        scene.folder().write("memodata/" + std::to_string(n) + ".txt", "theirs\r\n");
        scene.folder().write("memodata/memo" + kTag + ".csv",
                             scene.log() + Line(n, "ours") + "\r\n");
        scene.folder().write("memodata/" + std::to_string(n) + kTag + ".txt", "ours\r\n");
        static_cast<void>(merge.NoteStored(Line(n, "ours"), std::to_string(n) + ".txt",
                                           MemoStore::FingerprintMemoBytes("ours\r\n")));
        ::sync();
        state.ResumeTiming();

        const SyncMergeOutcome outcome = merge.Reconcile();

        if (outcome.failed || outcome.renumbered.size() != 1 || !outcome.logWritten) {
            state.SkipWithError("the merge did not succeed");
            break;
        }
    }
}
BENCHMARK(BM_MergeLogCopyAndNumberTakenTwice)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace patapata
