#pragma once

#include "find/MemoTexts.h"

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
#include <vector>

namespace patapata {

class FolderEvents;
class MemoStore;
class TextCache;

// One row of the list as a search sees it: the grid's cells, as bytes (CP932).
struct FindRow
{
    std::string date;
    std::string title;
    std::string fileName;
};
using FindRows = std::vector<FindRow>;

// The rows of a grid (anything with Rows() and cell(row, column) as bytes), row
// 0 (the header) included: a copy a search can read on another thread while the
// grid changes.
template <class Grid> std::shared_ptr<const FindRows> FindRowsOf(const Grid& grid)
{
    auto rows = std::make_shared<FindRows>();
    const int count = grid.Rows();
    rows->resize(static_cast<std::size_t>(count));
    for (int r = 0; r < count; ++r) {
        FindRow& row = (*rows)[static_cast<std::size_t>(r)];
        row.date = grid.cell(r, 0);
        row.title = grid.cell(r, 1);
        row.fileName = grid.cell(r, 2);
    }
    return rows;
}

// A row that holds every word of a query.
struct FindHit
{
    int row = 0;
    // The line of the memo text (from 0) where the first word the title and
    // file name lack is found; -1 when they hold every word.
    int line = -1;
    // That line as the preview shows it (UTF-8); empty when line is -1, and
    // when lined is false.
    std::string text;
    // Whether text holds the line. Past the first kFindLinedHits hits of a
    // search, a line not at hand (a file would be opened for it) is left out,
    // for MemoFinder::hitLine() to give when it is shown.
    bool lined = true;
    bool operator==(const FindHit&) const = default;
};

// The hits of a search, from its first, whose lines always come with them:
// more than a window shows at once.
inline constexpr int kFindLinedHits = 128;

// What a running search has found since its last update.
struct FindUpdate
{
    std::uint64_t search = 0;  // the number search() returned
    std::vector<FindHit> hits; // in list order, after those of the earlier updates
    int checked = 0;           // rows checked so far, from the top of the list
    int total = 0;             // rows in the list
    bool finished = false;     // the last update of this search
    bool queryCut = false;     // the query was longer than the limits below
};

// The most of a query a search takes: words beyond these are left out.
inline constexpr int kFindQueryWords = 256;
inline constexpr int kFindQueryChars = 4096;
// Cuts a query (UTF-8) to its first kFindQueryWords words and kFindQueryChars
// characters; true when anything was left out.
bool CutFindQuery(std::string& query);

// Finds the rows of the list whose title, file name and (when asked) memo text
// together hold every word of a query, compared folded (see FoldText).
//
// One long-lived set of threads serves every search: a worker takes the latest
// search from its queue (a newer one replaces one not yet started and cancels
// the running one), helped on memo text by a few more threads, which wait for
// work between searches. The threads start with the first search, so nothing
// runs or is read before; a thread the system refuses to start is done
// without, down to running a search on the caller's thread. Every phase of a
// search stops soon after it is cancelled. Memo text once read is held folded
// (see MemoTexts), so a later search reads only memos that changed.
class MemoFinder
{
public:
    // Called on a worker thread with each update of a search: the first within
    // a few milliseconds of its first hit, then about every 50 ms, and a last
    // one (finished) unless the search was cancelled. Calls never overlap; the
    // listener must not call the finder.
    using Listener = std::function<void(FindUpdate&&)>;
    // Starts a thread running the function; may throw std::system_error, as
    // std::thread's constructor does when the system has no thread to give.
    using ThreadStarter = std::function<std::thread(std::function<void()>)>;

    struct Options
    {
        int threads =
            0; // how many work on one search; 0 for the cores this process may run on, at most 16
        std::size_t heldBudget = kFindHeldBytes;
        ThreadStarter startThread; // empty for std::thread
        // Makes the watch on the data folder (see MemoTexts), at the first
        // search; empty for none.
        std::function<std::unique_ptr<FolderEvents>()> makeWatch;
        // Makes the cache of folded memo text kept between runs (see
        // MemoTexts), at the first search of memo text; empty for none.
        std::function<std::unique_ptr<TextCache>()> makeCache;
    };

    // The store must outlive the finder.
    MemoFinder(const MemoStore& store, Options options);
    explicit MemoFinder(const MemoStore& store, Listener listener = {}, int threads = 0);
    ~MemoFinder(); // cancels any search and waits for its threads
    MemoFinder(const MemoFinder&) = delete;
    MemoFinder& operator=(const MemoFinder&) = delete;

    // Replaces the listener; once it returns, the old one is not called and is
    // not being called.
    void setListener(Listener listener);

    // Starts a search of rows for the words of query (UTF-8): over each row's
    // title and file name, and its memo's text when inText. Row 0 and rows with
    // no cell never match. Returns the search's number. An empty query finishes
    // at once with no hit. A query over the limits is cut (see CutFindQuery).
    std::uint64_t search(std::shared_ptr<const FindRows> rows, std::string query, bool inText);
    // Stops the running search; once it returns, the listener is not called
    // with any update of a search started before.
    void cancel();
    // Blocks until no search runs.
    void waitIdle();
    // Blocks until no search runs and the cache of memo text is written.
    void waitKept();
    // Cancels any search and gives back every memo text held (done by the
    // worker, between searches).
    void releaseHeld();

    // A hit's line as FindHit::text holds it, read from the memo now: its
    // line (from 0) as the preview shows it, empty when gone. fileName is the
    // row's cell (CP932). Any thread may call it at any time.
    std::string hitLine(const std::string& fileName, int line) const;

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
        bool cut = false;
    };

    void startThreads();
    void workerLoop();
    void helperLoop();
    // Runs work on this thread and every helper; returns when all are done.
    void onAllThreads(const std::function<void()>& work, const std::function<void()>& between);
    void run(const Job& job);
    bool prepare(const Job& job);
    bool cancelled(std::uint64_t id) const { return m_latest.load() != id; }
    // Hands an update to the listener unless its search was cancelled since.
    void deliver(FindUpdate&& update);
    // Per word, which rows hold it in their title or file name; empty when cancelled.
    std::vector<std::vector<char>> rowsHolding(const std::vector<std::string>& words,
                                               std::uint64_t id) const;
    // What a scan of the held text found: rows[r] is 1 for the rows it
    // answers for, holding[w][r] whether the text of such a row holds word w.
    struct Scanned
    {
        std::vector<std::uint8_t> rows;
        std::vector<std::vector<std::uint8_t>> holding;
        bool answered(std::size_t row) const { return row < rows.size() && rows[row]; }
    };
    // Scans the held text that is unchanged for every word, when few rows are
    // not; false when the search was cancelled.
    bool scanHeld(const Job& job, const std::vector<std::string>& words, Scanned& scanned);
    // Checks every row in chunks, on every thread when memo text is read, and
    // hands the hits to the listener in list order as they come.
    void matchInChunks(const Job& job, const std::vector<std::string>& words,
                       const std::vector<std::vector<char>>& inHead, const Scanned& scanned);
    // Moves a done chunk's hits to unsent, after the taken hits of the search
    // before them; lines the first kFindLinedHits of the search.
    void takeHits(std::vector<FindHit>& hits, int& taken, std::vector<FindHit>& unsent);
    // Runs work on this thread and every helper there is.
    void onEveryThread(const std::function<void()>& work);
    bool matchRow(int row, const Job& job, const std::vector<std::string>& words,
                  const std::vector<std::vector<char>>& inHead, const Scanned& scanned,
                  std::vector<std::size_t>& missing, MemoTexts::Reading& reading, FindHit& hit);

    const MemoStore& m_store;
    const int m_threads;
    const ThreadStarter m_startThread;

    // The queue: guarded by m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::optional<Job> m_pending;
    bool m_busy = false;
    bool m_release = false;
    bool m_stop = false;
    bool m_noWorker = false; // the worker could not be started: searches run on the caller
    std::uint64_t m_lastId = 0;
    std::thread m_worker;
    std::vector<std::thread> m_helpers;
    std::atomic<int> m_helperCount{0}; // m_helpers.size(), for the worker

    // Delivery: m_listener guarded by m_deliverMutex, held while it is called;
    // m_latest written under it, read anywhere.
    std::mutex m_deliverMutex;
    Listener m_listener;
    std::atomic<std::uint64_t> m_latest{0};

    // Helpers' work: guarded by m_helpMutex.
    std::mutex m_helpMutex;
    std::condition_variable m_helpWake;
    std::condition_variable m_helpDone;
    const std::function<void()>* m_task = nullptr;
    std::uint64_t m_taskNumber = 0;
    int m_helping = 0;
    bool m_helpersStop = false;

    // The worker's own (and its helpers' during a search, each for rows of its
    // own): the rows the folded rows were made from, and the texts.
    std::shared_ptr<const FindRows> m_rowsSource;
    std::vector<char> m_searchable;
    // Every row's folded title and file name, each ended by LF, in one buffer
    // searched whole; row r's part starts at m_headStart[r].
    std::string m_heads;
    std::vector<std::size_t> m_headStart;
    MemoTexts m_texts;
};

} // namespace patapata
