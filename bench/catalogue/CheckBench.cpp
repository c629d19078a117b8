// ﾒﾓ点検 over a full catalogue: 32,766 memo files of 2 KB, all listed, and the
// same files with a log that lists none of them, so every first line is read.
#include "catalogue/commands/CatalogueCheck.h"
#include "store/MemoStore.h"
#include "support/TestFolder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace patapata {
namespace {

constexpr int kLastNumber = 32767;

std::string BenchBase()
{
    const char* base = std::getenv("PATAPATA_BENCH_DIR");
    return base ? base : PATAPATA_BENCH_DEFAULT_DIR;
}

class FullFolder
{
public:
    FullFolder() : m_folder(BenchBase(), "check-")
    {
        m_folder.makeFolder("memodata");
        m_folder.write("memo.ini", "[EDITOR]\r\nvi\r\n[NUMBER]\r\n32767\r\n[TITLE]\r\nT\r\n");
        const std::string body = "title of the memo\r\n" + std::string(2000, 'x') + "\r\n";
        m_listed = MemoStore::LogHeaderBytes() + "\r\n";
        for (int n = 2; n <= kLastNumber; ++n) {
            const std::string name = std::to_string(n) + ".txt";
            m_folder.write("memodata/" + name, body);
            m_listed += "26/12/20\ttitle of the memo\t" + name + "\r\n";
        }
    }
    const test::TestFolder& folder() const { return m_folder; }
    const std::string& listed() const { return m_listed; }

private:
    test::TestFolder m_folder;
    std::string m_listed;
};

FullFolder& Folder()
{
    static FullFolder folder;
    return folder;
}

void BM_CheckFullCatalogue(benchmark::State& state)
{
    FullFolder& f = Folder();
    const bool listed = state.range(0) != 0;
    f.folder().write("memodata/memo.csv",
                     listed ? f.listed() : MemoStore::LogHeaderBytes() + "\r\n");
    MemoStore store(f.folder().path(), PathStyle::Posix);
    CatalogueCheck check(store);
    std::size_t found = 0;
    for (auto _ : state) {
        const CheckReport report = check.Run();
        found = report.findings.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["findings"] = static_cast<double>(found);
}
BENCHMARK(BM_CheckFullCatalogue)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace patapata
