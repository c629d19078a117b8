#pragma once

#include "store/MemoStore.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace patapata {

class MemoGrid;

// One row of the list as a search sees it: the grid's cells, as bytes (CP932).
struct FindRow
{
    std::string date;
    std::string title;
    std::string fileName;
};
using FindRows = std::vector<FindRow>;

// The rows of a grid, row 0 (the header) included: a copy a search can read on
// another thread while the grid changes.
std::shared_ptr<const FindRows> FindRowsOf(const MemoGrid& grid);

// A row that holds every word of a query.
struct FindHit
{
    int row = 0;
    // The line of the memo text (from 0) where the first word the title and
    // file name lack is found; -1 when they hold every word.
    int line = -1;
    bool operator==(const FindHit&) const = default;
};

// What a running search has found since its last update.
struct FindUpdate
{
    std::uint64_t search = 0;  // the number search() returned
    std::vector<FindHit> hits; // in list order, after those of the earlier updates
    int checked = 0;           // rows checked so far, from the top of the list
    int total = 0;             // rows in the list
    bool finished = false;     // the last update of this search
};

// The most of a memo that is read for its text.
inline constexpr std::size_t kFindTextBytes = 1024 * 1024;

// A memo's text line as the preview decodes it (the line a hit names), read
// again from the file; empty when the file or the line is gone.
std::string MemoTextLine(const MemoStore& store, std::string_view fileNameBytes, int line);

// Finds the rows of the list whose title, file name and (when asked) memo text
// together hold every word of a query, compared folded (see FoldText). Searches
// run on a worker thread of its own, helped by a few more for memo text; a new
// search cancels the running one. Memo text once read is held folded, keyed by
// file name, size and modification time, so a later search reads only memos
// that changed. Nothing is read before the first search.
class MemoFinder
{
public:
    // Called on a worker thread with each update of a search: the first within
    // a few milliseconds of its first hit, then about every 50 ms, and a last
    // one (finished) unless the search was cancelled.
    using Listener = std::function<void(FindUpdate&&)>;

    // threads: how many work on one search; 0 for the machine's cores, at most 8.
    // The store must outlive the finder.
    MemoFinder(const MemoStore& store, Listener listener, int threads = 0);
    ~MemoFinder(); // cancels any search and waits for its threads
    MemoFinder(const MemoFinder&) = delete;
    MemoFinder& operator=(const MemoFinder&) = delete;

    // Starts a search of rows for the words of query (UTF-8): over each row's
    // title and file name, and its memo's text when inText. Row 0 and rows with
    // no cell never match. Returns the search's number. An empty query finishes
    // at once with no hit.
    std::uint64_t search(std::shared_ptr<const FindRows> rows, std::string query, bool inText);
    // Stops the running search; its listener hears nothing more of it.
    void cancel();
    // Blocks until no search runs.
    void waitIdle();

    // The folded memo text held, and the memos it comes from; call while idle.
    std::size_t heldBytes() const;
    std::size_t heldMemos() const;

private:
    struct Job
    {
        std::uint64_t id = 0;
        std::shared_ptr<const FindRows> rows;
        std::string query;
        bool inText = true;
    };
    // One memo's text as last read.
    struct MemoText
    {
        bool read = false;
        MemoStore::MemoStamp stamp;
        std::string folded; // lines ended by LF alone
    };
    struct FoldedRow
    {
        bool searchable = false;
        std::string name;         // the file name decoded, for the store
        MemoText* text = nullptr; // null when the name is no memo's
    };

    void workerLoop();
    void run(const Job& job);
    void prepare(const std::shared_ptr<const FindRows>& rows);
    bool cancelled(std::uint64_t id) const { return m_latest.load() != id; }
    // Per word, which rows hold it in their title or file name.
    std::vector<std::vector<char>> rowsHolding(const std::vector<std::string>& words) const;
    bool matchRow(int row, const std::vector<std::string>& words,
                  const std::vector<std::vector<char>>& inHead, bool inText,
                  std::vector<const std::string*>& missing, int& line);
    void refreshText(MemoText& text, const std::string& name);

    const MemoStore& m_store;
    Listener m_listener;
    int m_threads = 1;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::optional<Job> m_pending;
    bool m_busy = false;
    bool m_stop = false;
    std::atomic<std::uint64_t> m_latest{0};
    std::uint64_t m_lastId = 0;
    std::thread m_worker;

    // Worker's own: the rows the folded rows were made from, and the texts.
    std::shared_ptr<const FindRows> m_rowsSource;
    std::vector<FoldedRow> m_rows;
    // Every row's folded title and file name, each ended by LF, in one buffer
    // searched whole; row r's part starts at m_headStart[r].
    std::string m_heads;
    std::vector<std::size_t> m_headStart;
    std::unordered_map<std::string, std::unique_ptr<MemoText>> m_texts;
    std::vector<std::unique_ptr<MemoText>> m_sameNameTexts; // rows naming a file again
};

} // namespace patapata
