#include "find/MemoFinder.h"

#include "find/TextFold.h"
#include "find/TextScan.h"
#include "find/WorkerPool.h"
#include "store/os/FolderEvents.h"
#include "store/text/TextCodec.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>

namespace patapata {

namespace {

using Clock = std::chrono::steady_clock;

// Rows a thread takes at a time: small enough that the first hits of a cold
// search come at once, large enough that threads rarely meet.
constexpr int kChunkRows = 64;
constexpr auto kUpdateEvery = std::chrono::milliseconds(50);
// Rows folded between two looks at whether the search was cancelled (a part
// of the rows' folding that one thread takes at a time).
constexpr std::size_t kRowsBetweenChecks = 512;
// A hit's line is kept to what a row of the results can show, and more.
constexpr std::size_t kHitLineChars = 400;

bool isUtf8Lead(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

// The parts' heads in list order, in one buffer; headStart[r] where row r's
// part starts in it (startInPart[r] within its part), and one past the end.
std::string joinParts(const std::vector<std::string>& partHeads,
                      const std::vector<std::size_t>& startInPart,
                      std::vector<std::size_t>& headStart)
{
    const std::size_t count = startInPart.size();
    std::size_t total = 0;
    for (const std::string& part : partHeads)
        total += part.size();
    std::string heads;
    heads.reserve(total);
    headStart.assign(count + 1, 0);
    for (std::size_t k = 0; k < partHeads.size(); ++k) {
        const std::size_t end = std::min(count, (k + 1) * kRowsBetweenChecks);
        for (std::size_t r = k * kRowsBetweenChecks; r < end; ++r)
            headStart[r] = heads.size() + startInPart[r];
        heads += partHeads[k];
    }
    headStart[count] = heads.size();
    return heads;
}

} // namespace

bool CutFindQuery(std::string& query)
{
    // Words are split where FoldedQueryWords splits them: ASCII blanks and the
    // full-width space (E3 80 80).
    int words = 0;
    bool inWord = false;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < query.size(); ++i) {
        const char c = query[i];
        if (!isUtf8Lead(c))
            continue;
        if (chars++ == static_cast<std::size_t>(kFindQueryChars)) {
            query.resize(i);
            return true;
        }
        const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n' ||
                           query.compare(i, 3, "\xE3\x80\x80") == 0;
        if (!blank && !inWord && ++words > kFindQueryWords) {
            query.resize(i);
            return true;
        }
        inWord = !blank;
    }
    return false;
}

MemoFinder::MemoFinder(const MemoStore& store, Options options)
    : m_store(store),
      m_threads(options.threads > 0 ? options.threads : std::clamp(WorkerPool::Cores(), 1, 16)),
      m_startThread(options.startThread
                        ? std::move(options.startThread)
                        : [](std::function<void()> run) { return std::thread(std::move(run)); }),
      m_texts(store, options.heldBudget, std::move(options.makeWatch), std::move(options.makeCache))
{}

MemoFinder::MemoFinder(const MemoStore& store, Listener listener, int threads)
    : MemoFinder(store, Options{threads, kFindHeldBytes, {}, {}, {}})
{
    m_listener = std::move(listener);
}

MemoFinder::~MemoFinder()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_pending.reset();
    }
    {
        std::lock_guard lock(m_deliverMutex);
        m_latest = 0;
    }
    {
        std::lock_guard lock(m_helpMutex);
        m_helpersStop = true;
    }
    m_wake.notify_all();
    m_helpWake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
    for (std::thread& helper : m_helpers)
        helper.join();
}

void MemoFinder::setListener(Listener listener)
{
    std::lock_guard lock(m_deliverMutex);
    m_listener = std::move(listener);
}

void MemoFinder::startThreads()
{
    // Called with m_mutex held. A refusal (EAGAIN) is tried again next search.
    try {
        if (!m_worker.joinable())
            m_worker = m_startThread([this] { workerLoop(); });
        m_noWorker = false;
    } catch (const std::system_error&) {
        m_noWorker = true;
    }
    try {
        while (static_cast<int>(m_helpers.size()) + 1 < m_threads) {
            m_helpers.push_back(m_startThread([this] { helperLoop(); }));
            ++m_helperCount;
        }
    } catch (const std::system_error&) {
        // Searched with the helpers there are.
    }
}

std::uint64_t MemoFinder::search(std::shared_ptr<const FindRows> rows, std::string query,
                                 bool inText)
{
    const bool cut = CutFindQuery(query);
    std::uint64_t id = 0;
    bool here = false;
    Job job;
    {
        std::lock_guard lock(m_mutex);
        id = ++m_lastId;
        {
            std::lock_guard deliverLock(m_deliverMutex);
            m_latest = id;
        }
        job = Job{id, std::move(rows), std::move(query), inText, cut};
        // The threads start with the first search: nothing runs or is read before.
        startThreads();
        here = m_noWorker;
        if (here) {
            // No worker to hand it to, and the old worker is gone for good.
            m_busy = true;
        } else {
            m_pending = std::move(job);
        }
    }
    if (!here) {
        m_wake.notify_all();
        return id;
    }
    run(job);
    {
        std::lock_guard lock(m_mutex);
        m_busy = false;
    }
    m_idle.notify_all();
    return id;
}

void MemoFinder::cancel()
{
    {
        std::lock_guard lock(m_mutex);
        m_pending.reset();
    }
    // Waits for an update being delivered.
    std::lock_guard lock(m_deliverMutex);
    m_latest = 0;
}

void MemoFinder::releaseHeld()
{
    cancel();
    {
        std::lock_guard lock(m_mutex);
        if (m_worker.joinable()) {
            m_release = true;
        } else {
            // No worker ever ran: what is held was read on this thread.
            m_texts.clear();
            return;
        }
    }
    m_wake.notify_all();
}

void MemoFinder::waitIdle()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_busy && !m_pending && !m_release; });
}

void MemoFinder::waitKept()
{
    waitIdle();
    m_texts.waitKept();
}

std::string MemoFinder::hitLine(const std::string& fileName, int line) const
{
    return MemoTexts::ReadLine(m_store, DecodeCp932(fileName), line, kHitLineChars);
}

std::size_t MemoFinder::heldBytes() const
{
    return m_texts.heldBytes();
}

std::size_t MemoFinder::heldMemos() const
{
    return m_texts.heldMemos();
}

void MemoFinder::workerLoop()
{
    for (;;) {
        Job job;
        bool release = false;
        {
            std::unique_lock lock(m_mutex);
            m_busy = false;
            m_idle.notify_all();
            m_wake.wait(lock, [this] { return m_stop || m_pending || m_release; });
            if (m_stop)
                return;
            m_busy = true;
            if (m_pending) {
                job = std::move(*m_pending);
                m_pending.reset();
            } else {
                release = true;
                m_release = false;
            }
        }
        if (release)
            m_texts.clear();
        else
            run(job);
    }
}

void MemoFinder::helperLoop()
{
    std::uint64_t seen = 0;
    std::unique_lock lock(m_helpMutex);
    for (;;) {
        m_helpWake.wait(lock, [&] { return m_helpersStop || (m_task && m_taskNumber != seen); });
        if (m_helpersStop)
            return;
        seen = m_taskNumber;
        const std::function<void()>* task = m_task;
        ++m_helping;
        lock.unlock();
        (*task)();
        lock.lock();
        if (--m_helping == 0)
            m_helpDone.notify_all();
    }
}

void MemoFinder::onAllThreads(const std::function<void()>& work, const std::function<void()>& own)
{
    {
        std::lock_guard lock(m_helpMutex);
        m_task = &work;
        ++m_taskNumber;
    }
    m_helpWake.notify_all();
    own();
    std::unique_lock lock(m_helpMutex);
    m_task = nullptr;
    m_helpDone.wait(lock, [this] { return m_helping == 0; });
}

void MemoFinder::deliver(FindUpdate&& update)
{
    std::lock_guard lock(m_deliverMutex);
    if (m_latest.load() != update.search || !m_listener)
        return;
    m_listener(std::move(update));
}

bool MemoFinder::prepare(const Job& job)
{
    const std::shared_ptr<const FindRows>& rows = job.rows;
    if (rows == m_rowsSource)
        return true;
    const std::size_t count = rows->size();
    std::vector<char> searchable(count, 0);
    std::vector<std::string> names(count);
    // Both passes in parts on every thread: the names first, then the folds,
    // joined in list order, while this thread makes the texts follow the names.
    const std::size_t parts = (count + kRowsBetweenChecks - 1) / kRowsBetweenChecks;
    std::vector<std::string> partHeads(parts);
    std::vector<std::size_t> startInPart(count);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stopped{false};
    auto inParts = [&](const auto& part) {
        return [&, part] {
            for (;;) {
                const std::size_t k = next.fetch_add(1);
                if (k >= parts || stopped.load(std::memory_order_relaxed))
                    return;
                if (cancelled(job.id)) {
                    stopped = true; // nothing kept: the next search does it again
                    return;
                }
                part(k * kRowsBetweenChecks, std::min(count, (k + 1) * kRowsBetweenChecks), k);
            }
        };
    };
    const std::function<void()> decode =
        inParts([&](std::size_t from, std::size_t end, std::size_t) {
            for (std::size_t r = from; r < end; ++r) {
                const FindRow& source = (*rows)[r];
                searchable[r] = r > 0 && !(source.date.empty() && source.title.empty() &&
                                           source.fileName.empty());
                if (searchable[r])
                    names[r] = DecodeCp932(source.fileName);
            }
        });
    const std::function<void()> fold =
        inParts([&](std::size_t from, std::size_t end, std::size_t k) {
            std::string& heads = partHeads[k];
            for (std::size_t r = from; r < end; ++r) {
                startInPart[r] = heads.size();
                if (!searchable[r])
                    continue;
                // A word never holds an LF, so no match runs from one field into the next.
                heads += FoldText(DecodeCp932((*rows)[r].title));
                heads += '\n';
                heads += FoldText(names[r]);
                heads += '\n';
            }
        });
    const std::function<void()> followThenFold = [&] {
        m_texts.follow(names);
        fold();
    };
    if (m_helperCount.load() > 0) {
        onAllThreads(decode, decode);
        next = 0;
        if (!stopped)
            onAllThreads(fold, followThenFold);
    } else {
        decode();
        next = 0;
        if (!stopped)
            followThenFold();
    }
    if (stopped) {
        m_rowsSource = nullptr; // the texts may follow these rows' names already
        return false;
    }
    std::vector<std::size_t> headStart;
    std::string heads = joinParts(partHeads, startInPart, headStart);
    m_searchable = std::move(searchable);
    m_heads = std::move(heads);
    m_headStart = std::move(headStart);
    m_rowsSource = rows;
    return true;
}

std::vector<std::vector<char>> MemoFinder::rowsHolding(const std::vector<std::string>& words,
                                                       std::uint64_t id) const
{
    // One pass over all titles and names per word, rather than two searches a row.
    std::vector<std::vector<char>> holding(words.size(), std::vector<char>(m_searchable.size(), 0));
    for (std::size_t w = 0; w < words.size(); ++w) {
        if (cancelled(id))
            return {};
        const std::string& word = words[w];
        std::size_t from = 0;
        while (from < m_heads.size()) {
            const void* at =
                ::memmem(m_heads.data() + from, m_heads.size() - from, word.data(), word.size());
            if (!at)
                break;
            const std::size_t offset =
                static_cast<std::size_t>(static_cast<const char*>(at) - m_heads.data());
            const auto next = std::upper_bound(m_headStart.begin(), m_headStart.end(), offset);
            const std::size_t row = static_cast<std::size_t>(next - m_headStart.begin()) - 1;
            holding[w][row] = 1;
            from = *next; // the next row's part
        }
    }
    return holding;
}

bool MemoFinder::matchRow(int r, const Job& job, const std::vector<std::string>& words,
                          const std::vector<std::vector<char>>& inHead, const Scanned& scanned,
                          std::vector<std::size_t>& missing, MemoTexts::Reading& reading,
                          FindHit& hit)
{
    const std::size_t row = static_cast<std::size_t>(r);
    if (!m_searchable[row])
        return false;
    missing.clear();
    for (std::size_t w = 0; w < words.size(); ++w) {
        if (!inHead[w][row])
            missing.push_back(w);
    }
    hit = FindHit{r, -1, {}};
    if (missing.empty())
        return true;
    if (!job.inText)
        return false;
    if (scanned.answered(row)) {
        // The held text, unchanged, was scanned whole for every word.
        for (std::size_t w : missing)
            if (!scanned.holding[w][row])
                return false;
    }
    const std::optional<std::string_view> folded = m_texts.text(row, job.id, reading);
    if (!folded)
        return false;
    const std::string_view text = *folded;
    std::size_t first = std::string_view::npos;
    for (std::size_t w : missing) {
        const std::size_t at = FindBytes(text, words[w]);
        if (at == std::string_view::npos)
            return false;
        first = std::min(first, at);
    }
    hit.line = static_cast<int>(std::count(text.begin(), text.begin() + first, '\n'));
    // A line is made here only from what is at hand: opening every hit's memo
    // again costs a search of many hits more than its scan.
    if (reading.fresh) {
        hit.text = m_texts.line(row, hit.line, reading, kHitLineChars);
    } else if (std::optional<std::string> kept = m_texts.keptLine(row, hit.line)) {
        hit.text = std::move(*kept);
    } else {
        hit.lined = false;
    }
    return true;
}

void MemoFinder::run(const Job& job)
{
    if (!prepare(job))
        return;
    const std::vector<std::string> words = FoldedQueryWords(job.query);
    if (words.empty()) {
        const int total = static_cast<int>(m_searchable.size());
        deliver(FindUpdate{job.id, {}, total, total, true, job.cut});
        return;
    }
    const std::vector<std::vector<char>> inHead = rowsHolding(words, job.id);
    if (inHead.empty())
        return;
    Scanned scanned;
    if (job.inText && !scanHeld(job, words, scanned))
        return;
    matchInChunks(job, words, inHead, scanned);
}

void MemoFinder::onEveryThread(const std::function<void()>& work)
{
    if (m_helperCount.load() > 0)
        onAllThreads(work, work);
    else
        work();
}

bool MemoFinder::scanHeld(const Job& job, const std::vector<std::string>& words, Scanned& scanned)
{
    // Memo text held and unchanged since (as the watch tells) is scanned whole
    // first, so no row of it is looked at one by one. When many rows are to be
    // read, they are read row by row, hits going out as they come.
    const std::function<void(const std::function<void()>&)> onAll =
        [this](const std::function<void()>& work) { onEveryThread(work); };
    m_texts.takeChanges(onAll);
    if (m_texts.unsettledRows() > m_searchable.size() / 8)
        return true;
    m_texts.scan(
        words, job.id, onAll, [&] { return cancelled(job.id); }, scanned.holding, scanned.rows);
    return !cancelled(job.id);
}

void MemoFinder::takeHits(std::vector<FindHit>& hits, int& taken, std::vector<FindHit>& unsent)
{
    // The first hits, those a window shows at once, come with their lines. The
    // chunk is done: no other thread reads its rows' texts now.
    for (FindHit& hit : hits) {
        if (taken++ < kFindLinedHits && !hit.lined) {
            hit.text = m_texts.line(static_cast<std::size_t>(hit.row), hit.line,
                                    MemoTexts::Reading{}, kHitLineChars);
            hit.lined = true;
        }
    }
    unsent.insert(unsent.end(), std::make_move_iterator(hits.begin()),
                  std::make_move_iterator(hits.end()));
    hits = {};
}

void MemoFinder::matchInChunks(const Job& job, const std::vector<std::string>& words,
                               const std::vector<std::vector<char>>& inHead, const Scanned& scanned)
{
    const int total = static_cast<int>(m_searchable.size());
    const int chunks = (total + kChunkRows - 1) / kChunkRows;
    std::vector<std::vector<FindHit>> found(static_cast<std::size_t>(chunks));
    std::vector<std::atomic<bool>> done(static_cast<std::size_t>(chunks));
    std::atomic<int> next{0};
    struct ThreadState
    {
        std::vector<std::size_t> missing;
        MemoTexts::Reading reading;
    };
    // Takes the next chunk and checks its rows; false when none is left or
    // the search was cancelled.
    auto work = [&](ThreadState& state) {
        const int chunk = next.fetch_add(1);
        if (chunk >= chunks || cancelled(job.id))
            return false;
        std::vector<FindHit>& hits = found[static_cast<std::size_t>(chunk)];
        const int end = std::min(total, (chunk + 1) * kChunkRows);
        for (int r = chunk * kChunkRows; r < end; ++r) {
            if (cancelled(job.id))
                return false;
            FindHit hit;
            if (matchRow(r, job, words, inHead, scanned, state.missing, state.reading, hit))
                hits.push_back(std::move(hit));
        }
        done[static_cast<std::size_t>(chunk)].store(true, std::memory_order_release);
        return true;
    };

    // Hits go out in list order: a chunk's hits once every chunk above it is done.
    int reported = 0; // chunks whose hits have been taken
    int taken = 0;    // hits taken from them
    std::vector<FindHit> unsent;
    bool anySent = false;
    Clock::time_point lastUpdate = Clock::now();
    auto report = [&](bool finished) {
        while (reported < chunks &&
               done[static_cast<std::size_t>(reported)].load(std::memory_order_acquire)) {
            takeHits(found[static_cast<std::size_t>(reported)], taken, unsent);
            ++reported;
        }
        const bool firstHits = !anySent && !unsent.empty();
        if (!finished && !firstHits && Clock::now() - lastUpdate < kUpdateEvery)
            return;
        if (cancelled(job.id))
            return;
        FindUpdate update{job.id, std::move(unsent), std::min(total, reported * kChunkRows),
                          total,  finished,          job.cut};
        unsent = {};
        anySent = anySent || !update.hits.empty();
        lastUpdate = Clock::now();
        deliver(std::move(update));
    };

    const std::function<void()> helperWork = [&] {
        ThreadState state;
        while (work(state)) {
        }
    };
    const std::function<void()> own = [&] {
        ThreadState state;
        while (work(state))
            report(false);
    };
    // Titles alone are quick enough for one thread; memo text may be read.
    if (job.inText && m_helperCount.load() > 0)
        onAllThreads(helperWork, own);
    else
        own();
    m_texts.settle(job.id);
    if (cancelled(job.id))
        return;
    report(true);
    if (job.inText)
        m_texts.keepIfDue();
}

} // namespace patapata
