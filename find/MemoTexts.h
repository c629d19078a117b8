#pragma once

#include "find/TextArena.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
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

class FolderEvents;
class MemoChanges;
class MemoStore;
class TextCache;

// The most of a memo that is read for its text.
inline constexpr std::size_t kFindTextBytes = 1024 * 1024;
// The most folded memo text held between searches.
inline constexpr std::size_t kFindHeldBytes = 256 * 1024 * 1024;

// A memo's text as the finder compares it: line ends made LF (a lone CR, CR LF
// and LF each end a line, as the preview splits them) on the decoded text, then
// folded (see FoldText). Lines are counted before folding, which may remove a
// character between a CR and an LF.
std::string FoldMemoText(std::string_view decoded);

// The folded text of the memos of the list, per row, held between searches up
// to a budget (least recently used out first; the rest is read again when a
// search needs it). A held text is trusted while the memo's stamp is the same,
// and, where the clock is coarse or the memo changed just before it was read,
// while a fingerprint of its bytes is the same too.
//
// With a watch on the data folder (see MemoChanges), a held text is trusted
// without a look at the file until the watch tells of a change to it, except
// where the watch cannot see every change: a memo that is a symbolic link or
// has more than one link is looked at in every search, as all are without one.
// The texts are kept end to end in a TextArena, so a search of memos that are
// all held and unchanged scans them whole (see scan()).
//
// With a cache (see TextCache), the texts held are kept between runs: read at
// the first search of memo text (and the first after clear()), each one trusted only once the
// memo's stamp (and print, where the stamp alone cannot tell) is found as it was, exactly as a held
// text is; kept again after a search that read many memos.
//
// Threads: follow(), takeChanges(), settle(), keepIfDue(), clear(), scan(),
// heldBytes() and heldMemos() run between searches, on one thread (scan() with helpers of its
// own); during a search, several threads call text() and line(), each for rows
// of its own.
class MemoTexts
{
public:
    // The store must outlive this. makeWatch: makes the watch on the data
    // folder when first needed, or empty for none (every held text is then
    // checked against its file in each search). makeCache: makes the cache
    // when first needed, or empty (or giving null) for none.
    MemoTexts(const MemoStore& store, std::size_t budget,
              std::function<std::unique_ptr<FolderEvents>()> makeWatch = {},
              std::function<std::unique_ptr<TextCache>()> makeCache = {});
    ~MemoTexts();
    MemoTexts(const MemoTexts&) = delete;
    MemoTexts& operator=(const MemoTexts&) = delete;

    // One thread's place for a text read during a search.
    struct Reading
    {
        std::string decoded; // the memo as the preview decodes it
        std::string folded;  // when the text could not be held
        bool fresh = false;  // decoded holds the text just read
    };

    // The rows' memo file names (decoded; empty for a row that names none).
    // Texts follow their names wherever the rows moved; texts of names no
    // longer listed are dropped; a name listed twice gets a text per row.
    void follow(const std::vector<std::string>& names);
    // The folded text of a row's memo as it is now, read again when it changed
    // (into reading when the budget is spent); null when there is no memo to
    // read. search: the number of the search asking, for the order of use.
    // The text stays valid until the next call of follow(), settle() or clear().
    std::optional<std::string_view> text(std::size_t row, std::uint64_t search, Reading& reading);
    // A line (from 0) of the row's memo as the preview shows it, its first
    // maxChars characters, from reading when it was just read, else read
    // again; empty when gone. Lines of held texts are kept (within a bound of
    // their own) while the text is, so the next search that hits the same
    // line of an unchanged memo reads nothing.
    std::string line(std::size_t row, int line, const Reading& reading, std::size_t maxChars);
    // The line as line() kept it for an earlier hit, if it did.
    std::optional<std::string> keptLine(std::size_t row, int line) const;
    // A line of a memo (its decoded file name) as line() gives it, read
    // whole from the file now; for any thread at any time.
    static std::string ReadLine(const MemoStore& store, const std::string& name, int line,
                                std::size_t maxChars);
    // Before a search: what the watch has told since the last one; every held
    // text is checked again when it cannot say. At the first, reads the cache
    // on the threads onAll runs.
    void takeChanges(const TextArena::OnAllThreads& onAll = {});
    // How many rows' texts must be looked at (read, or checked against the
    // file) before they are known.
    std::size_t unsettledRows() const;
    // Scans the held texts whole on the threads onAll runs: answered[row] is 1
    // for each row whose text needs no look (the watch told of no change), and
    // for those holding[w][row] says whether the text holds words[w].
    // Incomplete once stop() says so.
    void scan(const std::vector<std::string>& words, std::uint64_t search,
              const TextArena::OnAllThreads& onAll, const std::function<bool()>& stop,
              std::vector<std::vector<std::uint8_t>>& holding, std::vector<std::uint8_t>& answered);

    // After a search: texts it wanted but could not hold push out the least
    // recently used ones, so the next search holds them.
    void settle(std::uint64_t search);
    // After a search that ran to its end: when at least an eighth of the
    // held texts were read since the cache was read or last kept, keeps the
    // held texts in it, written on a thread of its own (a write still running
    // puts this one off to a later search). The destructor waits for a write.
    void keepIfDue();
    // Blocks until no write of the cache runs.
    void waitKept();
    // Gives back every held text.
    void clear();

    std::size_t heldBytes() const;
    std::size_t heldMemos() const;

    struct Held; // one memo's text as last read

private:
    struct Row
    {
        std::string name;
        Held* held = nullptr; // null when the name is no memo's
        // The first row of its name: a row naming a file again shares the
        // file's events with it, so the watch vouches for neither.
        bool ownsName = false;
    };
    void drop(Held& held);
    struct Fresh; // a memo's bytes just read, with its stamp and print
    // Holds what was read as the row's text (within the budget, else in reading).
    std::optional<std::string_view> hold(Row& row, const Fresh& fresh, Reading& reading);
    // The line as line() gives it, not cut and not kept.
    std::string readLine(std::size_t row, int line, const Reading& reading) const;
    void compact();
    void readCache(const TextArena::OnAllThreads& onAll);

    const MemoStore& m_store;
    const std::size_t m_budget;
    std::function<std::unique_ptr<FolderEvents>()> m_makeWatch;
    std::unique_ptr<MemoChanges> m_changes;
    bool m_watching = false; // the last takeChanges() came from a running watch
    TextArena m_arena;
    std::vector<Row> m_rows;
    std::unordered_map<std::string, std::unique_ptr<Held>> m_byName;
    std::vector<std::unique_ptr<Held>> m_sameName; // rows naming a file again
    std::atomic<std::size_t> m_heldBytes{0};
    std::atomic<std::size_t> m_lineBytes{
        0}; // lines kept, all threads       // folded bytes held, all threads
    std::atomic<std::size_t> m_wantedBytes{0}; // read this search, not held

    std::function<std::unique_ptr<TextCache>()> m_makeCache;
    std::unique_ptr<TextCache> m_cache;
    std::atomic<std::size_t> m_readSinceKept{0}; // texts held since the cache was read or kept
    bool m_readCacheAgain = false;               // texts were given back since it was read
    std::mutex m_keepMutex;
    std::condition_variable m_kept;
    bool m_keeping = false; // m_keeper is writing: guarded by m_keepMutex
    std::thread m_keeper;
};

} // namespace patapata
