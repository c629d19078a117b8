// One store and one delete on a full catalogue: a log of 32,765 entries and
// "[NUMBER]" at 32766, so the store takes the last number there is. Each
// iteration starts from the same files; only the command itself is timed.
#include "catalogue/commands/Catalogue.h"
#include "catalogue/grid/MemoGrid.h"
#include "store/MemoStore.h"
#include "store/text/TextCodec.h"
#include "support/FakePorts.h"
#include "support/TestFolder.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace patapata {
namespace {

constexpr int kLastNumber = 32766;
constexpr int kDeletedRow = 16000;

// The build folder lies on the disk the program would use; PATAPATA_BENCH_DIR overrides it.
std::string BenchBase()
{
    const char* base = std::getenv("PATAPATA_BENCH_DIR");
    return base ? base : PATAPATA_BENCH_DEFAULT_DIR;
}

std::string Ini(int number)
{
    return "[EDITOR]\r\nNOTEPAD.EXE\r\n[NUMBER]\r\n" + std::to_string(number) +
           "\r\n[TITLE]\r\nnotes\r\n";
}

// Fifteen characters: ten kana and kanji and five full-width digits.
std::string Title(int number)
{
    std::string title = "打ち合わせの記録その";
    const std::string digits = std::to_string(100000 + number).substr(1);
    for (char d : digits) {
        title += "\xef\xbc";
        title += static_cast<char>(0x90 + (d - '0'));
    }
    return title;
}

// Program folder on the disk under test, with the log made once.
class Catalogue32k
{
public:
    Catalogue32k() : m_folder(BenchBase(), "catalogue-")
    {
        m_folder.makeFolder("memodata");
        m_log = MemoStore::LogHeaderBytes() + "\r\n";
        for (int n = 2; n <= kLastNumber; ++n)
            m_log += "26/12/20\t" + EncodeCp932(Title(n)).value() + "\t" + std::to_string(n) +
                     ".txt\r\n";
        m_folder.write("form.txt", "form\r\n");
    }

    const test::TestFolder& folder() const { return m_folder; }
    const std::string& log() const { return m_log; }

    // The files as after earlier runs, flushed so the command pays only for its own writes.
    void reset(const std::string& memoFile)
    {
        m_folder.write("memo.ini", Ini(kLastNumber));
        m_folder.write("memodata/memo.csv", m_log);
        m_folder.write("memowork.txt", "new memo\r\nbody\r\n");
        m_folder.remove("memodata/" + std::to_string(kLastNumber + 1) + ".txt");
        if (!memoFile.empty())
            m_folder.write("memodata/" + memoFile, "memo\r\n");
        ::sync();
    }

    // A started catalogue, as the window has it after start-up.
    void startUp()
    {
        m_grid = std::make_unique<MemoGrid>();
        m_store = std::make_unique<MemoStore>(m_folder.path());
        m_catalogue = std::make_unique<Catalogue>(*m_store, *m_grid, m_ui, m_launcher);
        m_catalogue->setToday([] { return std::string("26/12/21"); });
        m_catalogue->StartUp();
        m_ui.boxes.clear();
    }

    Catalogue& catalogue() { return *m_catalogue; }
    MemoGrid& grid() { return *m_grid; }
    test::FakeUi& ui() { return m_ui; }

private:
    test::TestFolder m_folder;
    std::string m_log;
    test::FakeUi m_ui;
    test::FakeLauncher m_launcher;
    std::unique_ptr<MemoStore> m_store;
    std::unique_ptr<MemoGrid> m_grid;
    std::unique_ptr<Catalogue> m_catalogue;
};

void BM_StoreLastNumber(benchmark::State& state)
{
    Catalogue32k scene;
    scene.reset({});
    scene.startUp();
    scene.ui().title = "週の予定";
    const std::string expected = std::to_string(kLastNumber + 1) + ".txtで登録しました。";
    for (auto _ : state) {
        state.PauseTiming();
        scene.reset({});
        scene.ui().boxes.clear();
        if (scene.grid().Rows() > kLastNumber) // the row the last store added
            scene.grid().RemoveRow(scene.grid().Rows() - 1);
        state.ResumeTiming();

        scene.catalogue().StoreMemo();

        if (scene.ui().boxes.size() != 1 || scene.ui().boxes[0].text != expected) {
            state.SkipWithError("the store did not succeed");
            break;
        }
    }
}
BENCHMARK(BM_StoreLastNumber)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DeleteOneRow(benchmark::State& state)
{
    Catalogue32k scene;
    const std::string name = std::to_string(kDeletedRow + 1) + ".txt";
    for (auto _ : state) {
        state.PauseTiming();
        scene.reset(name);
        scene.startUp();
        scene.grid().selectRows(kDeletedRow, kDeletedRow);
        scene.ui().answers = {true};
        state.ResumeTiming();

        scene.catalogue().DeleteSelected();

        if (scene.ui().boxes.size() != 1 || scene.folder().exists("memodata/" + name)) {
            state.SkipWithError("the delete did not succeed");
            break;
        }
    }
}
BENCHMARK(BM_DeleteOneRow)->Unit(benchmark::kMillisecond)->UseRealTime();

// Floor for the delete: the same bytes written once and fsync'd, no rename.
void BM_PlainWriteFsyncFloor(benchmark::State& state)
{
    Catalogue32k scene;
    const std::string path = scene.folder().file("floor.bin");
    for (auto _ : state) {
        state.PauseTiming();
        ::sync();
        state.ResumeTiming();

        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const std::string& bytes = scene.log();
        const bool ok =
            fd >= 0 &&
            ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
            ::fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!ok) {
            state.SkipWithError("write failed");
            break;
        }
    }
}
BENCHMARK(BM_PlainWriteFsyncFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace patapata
