/*
 * Searches a snapshot of the list on one lasting worker thread, with short-lived helpers when memo
 * text is wanted. search() leaves a job in a one-place slot under the mutex; the worker takes it,
 * brings its folded rows up to date, looks for the words in titles and file names, and opens a
 * memo just for words still missing. Threads claim chunks of rows from a shared counter, while the
 * worker alone calls the listener, in list order. A job is cancelled by changing m_latest, which
 * is compared between chunks. The folded rows and texts have no lock, because they belong to the
 * running job.
 */
#include "catalogue/MemoFinder.h"

#include "catalogue/MemoGrid.h"
#include "catalogue/TextFold.h"
#include "store/TextCodec.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace patapata {

namespace {

using Clock = std::chrono::steady_clock;

// Rows a thread takes at a time: small enough that the first hits of a cold
// search come at once, large enough that threads rarely meet.
constexpr int kChunkRows = 64;
constexpr auto kUpdateEvery = std::chrono::milliseconds(50);

// The memo's bytes as the preview decodes them.
std::string decodeMemo(const std::string& bytes)
{
    // The flag is true when the read filled the limit, so the file may go on past these bytes.
    return DecodeMemoText(bytes, bytes.size() == kFindTextBytes);
}

// CR LF and a lone CR become LF, so a line is counted by its LFs alone.
void unifyLineEnds(std::string& text)
{
    // Works in place, since the write position never passes the read position: "a\r\nb\rc" becomes
    // "a\nb\nc".
    std::size_t to = 0;
    const std::size_t size = text.size();
    for (std::size_t from = 0; from < size; ++from) {
        const char c = text[from];
        if (c == '\r') {
            text[to++] = '\n';
            if (from + 1 < size && text[from + 1] == '\n')
                ++from;
        } else {
            text[to++] = c;
        }
    }
    text.resize(to);
}

} // namespace

// Row r of the copy is row r of the grid, so a hit's row number fits the grid only until rows are
// added or removed.
std::shared_ptr<const FindRows> FindRowsOf(const MemoGrid& grid)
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

// A hit made by title and file name alone has line -1 and gives an empty text here. The limit is
// the one the search uses, so both see the same part of the memo.
std::string MemoTextLine(const MemoStore& store, std::string_view fileNameBytes, int line)
{
    if (line < 0)
        return {};
    const Result<std::string> bytes =
        store.ReadMemoHead(DecodeCp932(fileNameBytes), kFindTextBytes);
    if (!bytes)
        return {};
    const std::vector<std::string> lines = MemoHeadLines(*bytes, kFindTextBytes);
    if (static_cast<std::size_t>(line) >= lines.size())
        return {};
    return lines[static_cast<std::size_t>(line)];
}

MemoFinder::MemoFinder(const MemoStore& store, Listener listener, int threads)
    : m_store(store), m_listener(std::move(listener))
{
    // hardware_concurrency() may return 0 when the count is unknown; the clamp turns that into 1.
    if (threads <= 0)
        threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    m_threads = threads;
}

MemoFinder::~MemoFinder()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_pending.reset();
        m_latest = 0;
    }
    // Notified and joined with the mutex released, because the worker must take it to see m_stop.
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

// A job still waiting in the slot is replaced and never runs. Storing the new id in m_latest also
// makes the running job count as cancelled, so it gives up at its next chunk and the worker comes
// back for this one.
std::uint64_t MemoFinder::search(std::shared_ptr<const FindRows> rows, std::string query,
                                 bool inText)
{
    std::uint64_t id = 0;
    {
        std::lock_guard lock(m_mutex);
        id = ++m_lastId;
        m_pending = Job{id, std::move(rows), std::move(query), inText};
        m_latest = id;
        // The thread starts with the first search: nothing runs or is read before.
        if (!m_worker.joinable())
            m_worker = std::thread([this] { workerLoop(); });
    }
    m_wake.notify_all();
    return id;
}

// Ids start at 1, so 0 matches no job. This does not wait for the worker, which notices the change
// between chunks; waitIdle() does the waiting.
void MemoFinder::cancel()
{
    std::lock_guard lock(m_mutex);
    m_pending.reset();
    m_latest = 0;
}

// The slot is checked too: between search() and the worker's waking, m_busy is still false
// although a job is due.
void MemoFinder::waitIdle()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_busy && !m_pending; });
}

// Reads the worker's containers without a lock, which is why it needs an idle finder. Capacities
// are added up rather than sizes, to count the memory really taken.
std::size_t MemoFinder::heldBytes() const
{
    std::size_t bytes = 0;
    for (const auto& [name, text] : m_texts)
        bytes += sizeof(MemoText) + name.capacity() + text->folded.capacity();
    for (const auto& text : m_sameNameTexts)
        bytes += sizeof(MemoText) + text->folded.capacity();
    return bytes;
}

// A memo that was read but turned out empty is not counted.
std::size_t MemoFinder::heldMemos() const
{
    std::size_t count = 0;
    for (const auto& [name, text] : m_texts)
        count += text->read && !text->folded.empty();
    for (const auto& text : m_sameNameTexts)
        count += text->read && !text->folded.empty();
    return count;
}

void MemoFinder::workerLoop()
{
    for (;;) {
        Job job;
        {
            // Going idle and taking the next job share one hold of the lock. If a job already
            // waits, m_busy goes false and true again without the mutex being released, so
            // waitIdle() stays blocked across the two searches.
            std::unique_lock lock(m_mutex);
            m_busy = false;
            m_idle.notify_all();
            m_wake.wait(lock, [this] { return m_stop || m_pending.has_value(); });
            if (m_stop)
                return;
            job = std::move(*m_pending);
            m_pending.reset();
            m_busy = true;
        }
        run(job);
    }
}

void MemoFinder::prepare(const std::shared_ptr<const FindRows>& rows)
{
    // The same pointer means the same snapshot, and holding it in m_rowsSource keeps its address
    // from being reused. A changed list must therefore come as a new FindRows object, not as an
    // edited one.
    if (rows == m_rowsSource)
        return;
    // Texts follow their file names, wherever the rows moved; texts of names
    // no longer listed are dropped.
    std::unordered_map<std::string, std::unique_ptr<MemoText>> texts;
    std::vector<std::unique_ptr<MemoText>> sameName;
    std::vector<FoldedRow> folded(rows->size());
    std::string heads;
    std::vector<std::size_t> headStart(rows->size() + 1);
    for (std::size_t r = 0; r < rows->size(); ++r) {
        const FindRow& source = (*rows)[r];
        FoldedRow& row = folded[r];
        // Recorded for skipped rows as well, so that indexes match row numbers; such a row has an
        // empty part, starting where the next one does.
        headStart[r] = heads.size();
        row.searchable =
            r > 0 && !(source.date.empty() && source.title.empty() && source.fileName.empty());
        if (!row.searchable)
            continue;
        row.name = DecodeCp932(source.fileName);
        // A word never holds an LF, so no match runs from one field into the next.
        heads += FoldText(DecodeCp932(source.title));
        heads += '\n';
        heads += FoldText(row.name);
        heads += '\n';
        // The row stays searchable by title and name, but with no text pointer the store is never
        // asked for such a name.
        if (!IsPlainFileName(row.name))
            continue;
        auto [slot, added] = texts.try_emplace(row.name);
        // Rows naming the same file get separate texts. Each text then belongs to one row, and so
        // to one thread at a time, and refreshText() needs no lock.
        if (!added) {
            sameName.push_back(std::make_unique<MemoText>());
            row.text = sameName.back().get();
            continue;
        }
        // Taking the pointer out of the old map is fine because each name is added to the new map
        // once, and the old map is replaced below.
        auto old = m_texts.find(row.name);
        if (old != m_texts.end())
            slot->second = std::move(old->second);
        else
            slot->second = std::make_unique<MemoText>();
        row.text = slot->second.get();
    }
    headStart[rows->size()] = heads.size();
    m_rows = std::move(folded);
    m_heads = std::move(heads);
    m_headStart = std::move(headStart);
    m_texts = std::move(texts);
    m_sameNameTexts = std::move(sameName);
    m_rowsSource = rows;
}

void MemoFinder::refreshText(MemoText& text, const std::string& name)
{
    const Result<MemoStore::MemoStamp> stamp = m_store.StampMemoFile(name);
    if (!stamp) {
        text = MemoText{};
        return; // no file to read: nothing to match, looked at again next time
    }
    // Same stamp as at the last read: the folded text held is used again and the file is not
    // opened.
    if (text.read && text.stamp == *stamp)
        return;
    const Result<std::string> bytes = m_store.ReadMemoHead(name, kFindTextBytes);
    if (!bytes) {
        text = MemoText{};
        return;
    }
    // Keyed by the stamp taken before the read: a change during the read makes
    // the next search read the memo again.
    text.folded = FoldText(decodeMemo(*bytes));
    unifyLineEnds(text.folded);
    text.folded.shrink_to_fit();
    text.stamp = *stamp;
    text.read = true;
}

std::vector<std::vector<char>> MemoFinder::rowsHolding(const std::vector<std::string>& words) const
{
    // One pass over all titles and names per word, rather than two searches a row.
    std::vector<std::vector<char>> holding(words.size(), std::vector<char>(m_rows.size(), 0));
    for (std::size_t w = 0; w < words.size(); ++w) {
        const std::string& word = words[w];
        std::size_t from = 0;
        while (from < m_heads.size()) {
            const void* at =
                ::memmem(m_heads.data() + from, m_heads.size() - from, word.data(), word.size());
            if (!at)
                break;
            const std::size_t offset =
                static_cast<std::size_t>(static_cast<const char*>(at) - m_heads.data());
            // Finds the last row starting at or before the offset, which passes over empty parts.
            // With starts 0, 0, 10, 10, 25 and offset 12, next is index 4 and the row is 3. The
            // final entry is the buffer's size, above any match, so next is never the end.
            const auto next = std::upper_bound(m_headStart.begin(), m_headStart.end(), offset);
            const std::size_t row = static_cast<std::size_t>(next - m_headStart.begin()) - 1;
            holding[w][row] = 1;
            from = *next; // the next row's part
        }
    }
    return holding;
}

// A row matches when each word is in its title or name or, failing that, in its memo. The caller's
// missing vector is reused from row to row to spare allocations, so each thread needs its own.
bool MemoFinder::matchRow(int r, const std::vector<std::string>& words,
                          const std::vector<std::vector<char>>& inHead, bool inText,
                          std::vector<const std::string*>& missing, int& line)
{
    FoldedRow& row = m_rows[static_cast<std::size_t>(r)];
    if (!row.searchable)
        return false;
    missing.clear();
    for (std::size_t w = 0; w < words.size(); ++w) {
        if (!inHead[w][static_cast<std::size_t>(r)])
            missing.push_back(&words[w]);
    }
    line = -1;
    if (missing.empty())
        return true;
    if (!inText || !row.text)
        return false;
    refreshText(*row.text, row.name);
    const std::string& text = row.text->folded;
    const char* first = nullptr;
    for (const std::string* word : missing) {
        const char* at = static_cast<const char*>(
            ::memmem(text.data(), text.size(), word->data(), word->size()));
        if (!at)
            return false;
        // The earliest match among the missing words decides the line. With text "a\nb\nc" and
        // missing words c and b, b comes first with one LF before it, so line is 1.
        if (!first || at < first)
            first = at;
    }
    line = static_cast<int>(std::count(text.data(), first, '\n'));
    return true;
}

void MemoFinder::run(const Job& job)
{
    prepare(job.rows);
    const std::vector<std::string> words = FoldedQueryWords(job.query);
    const int total = static_cast<int>(m_rows.size());
    if (words.empty()) {
        if (!cancelled(job.id))
            m_listener(FindUpdate{job.id, {}, total, total, true});
        return;
    }

    const std::vector<std::vector<char>> inHead = rowsHolding(words);
    // Rounded up so a short last chunk counts: 130 rows make 3 chunks, the last holding rows 128
    // and 129.
    const int chunks = (total + kChunkRows - 1) / kChunkRows;
    std::vector<std::vector<FindHit>> found(static_cast<std::size_t>(chunks));
    std::vector<std::atomic<bool>> done(static_cast<std::size_t>(chunks));
    std::atomic<int> next{0};
    // Takes the next chunk and checks its rows; false when none is left.
    auto work = [&](std::vector<const std::string*>& missing) {
        // fetch_add hands each chunk to one thread only, so found[chunk] has a single writer. A
        // chunk claimed after a cancel is never marked done.
        const int chunk = next.fetch_add(1);
        if (chunk >= chunks || cancelled(job.id))
            return false;
        std::vector<FindHit>& hits = found[static_cast<std::size_t>(chunk)];
        const int end = std::min(total, (chunk + 1) * kChunkRows);
        for (int r = chunk * kChunkRows; r < end; ++r) {
            int line = -1;
            if (matchRow(r, words, inHead, job.inText, missing, line))
                hits.push_back({r, line});
        }
        // The release pairs with the acquire in report(), so the worker sees the complete hits
        // once it sees the flag.
        done[static_cast<std::size_t>(chunk)].store(true, std::memory_order_release);
        return true;
    };

    // Titles alone are quick enough for one thread; memo text may be read.
    std::vector<std::thread> helpers;
    if (job.inText) {
        // Counts from 1 because the worker itself is one of the m_threads.
        for (int t = 1; t < m_threads; ++t) {
            helpers.emplace_back([&] {
                std::vector<const std::string*> missing;
                while (work(missing)) {
                }
            });
        }
    }

    // Hits go out in list order: a chunk's hits once every chunk above it is done.
    int reported = 0; // chunks whose hits have been taken
    std::vector<FindHit> unsent;
    bool anySent = false;
    Clock::time_point lastUpdate = Clock::now();
    auto report = [&](bool finished) {
        // Stops at the first chunk not done: with 0 and 2 done and 1 still running, only the hits
        // of 0 go out, and those of 2 wait.
        while (reported < chunks &&
               done[static_cast<std::size_t>(reported)].load(std::memory_order_acquire)) {
            std::vector<FindHit>& hits = found[static_cast<std::size_t>(reported)];
            unsent.insert(unsent.end(), hits.begin(), hits.end());
            hits = {};
            ++reported;
        }
        const bool firstHits = !anySent && !unsent.empty();
        // The first hits and the last update go out at once; anything else waits until
        // kUpdateEvery has passed.
        if (!finished && !firstHits && Clock::now() - lastUpdate < kUpdateEvery)
            return;
        if (cancelled(job.id))
            return;
        // The last chunk may be short, so the count is capped: 3 chunks of 130 rows would
        // otherwise give 192.
        FindUpdate update{job.id, std::move(unsent), std::min(total, reported * kChunkRows), total,
                          finished};
        // A moved-from vector has no guaranteed content, so it is emptied explicitly before more
        // hits are gathered.
        unsent = {};
        anySent = anySent || !update.hits.empty();
        lastUpdate = Clock::now();
        m_listener(std::move(update));
    };

    std::vector<const std::string*> missing;
    while (work(missing))
        report(false);
    // The helpers use this function's locals by reference and must end before it returns. Joining
    // them first also means that, unless cancelled, every chunk is done when the finished update
    // collects the rest.
    for (std::thread& helper : helpers)
        helper.join();
    if (!cancelled(job.id))
        report(true);
}

} // namespace patapata
