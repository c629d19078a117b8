#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace patapata {

class MemoStore;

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
// Threads: follow(), settle(), clear(), heldBytes() and heldMemos() run between
// searches, on one thread; during a search, several threads call text() and
// line(), each for rows of its own.
class MemoTexts
{
public:
    // The store must outlive this.
    MemoTexts(const MemoStore& store, std::size_t budget);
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
    const std::string* text(std::size_t row, std::uint64_t search, Reading& reading);
    // A line (from 0) of the row's memo as the preview shows it, from reading
    // when it was just read, else read again; empty when gone.
    std::string line(std::size_t row, int line, const Reading& reading) const;
    // After a search: texts it wanted but could not hold push out the least
    // recently used ones, so the next search holds them.
    void settle(std::uint64_t search);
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
    };
    void drop(Held& held);

    const MemoStore& m_store;
    const std::size_t m_budget;
    std::vector<Row> m_rows;
    std::unordered_map<std::string, std::unique_ptr<Held>> m_byName;
    std::vector<std::unique_ptr<Held>> m_sameName; // rows naming a file again
    std::atomic<std::size_t> m_heldBytes{0};       // folded bytes held, all threads
    std::atomic<std::size_t> m_wantedBytes{0};     // read this search, not held
};

} // namespace patapata
