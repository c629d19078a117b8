#pragma once

#include "catalogue/sync/Ledger.h"
#include "store/memos/MemoFiles.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace patapata {

// Hashes for sets of strings looked up by views.
struct LineHash
{
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using LineSet = std::unordered_set<std::string, LineHash, std::equal_to<>>;

// A memo the records list.
struct LedgerMemo
{
    RecordId id;             // the add that lists it
    std::string file;        // its file now, after its owner's moves
    std::string line;        // its log line now
    std::uint64_t print = 0; // its file's print when listed
    LedgerRecord::Origin origin = LedgerRecord::Origin::Stored;
    std::string copy; // the conflict copy an add of a copy came from
    // Where it stands among the others: an undo's memo stands where the
    // memo it put back stood.
    std::tuple<std::uint64_t, RecordId> key;
};

// What the records say the catalogue is: a pure function of every machine's
// records and of which memo files exist, the same on every machine that has
// read the same files.
class LedgerView
{
public:
    using FileExists = std::function<bool(std::string_view file)>;
    // A memo file as it is: its print (FingerprintMemoFile) and its first
    // line; nothing when it is gone.
    struct FileSeen
    {
        std::uint64_t print = 0;
        std::string firstLine;
    };
    using FilePrint = std::function<std::optional<FileSeen>(std::string_view file)>;
    // print is asked only of a file two memos claim (a number taken on two
    // machines, their copies not yet merged): only the memo the file holds is
    // listed meanwhile, so that no row opens another memo's text.
    LedgerView(const std::vector<LedgerRecord>& records, const FileExists& exists,
               const FilePrint& print = {});

    // The memos listed, in their order.
    const std::vector<LedgerMemo>& listed() const { return m_listed; }
    // Every add whose file is file now and that is not deleted: the memos
    // that claim that name.
    std::vector<const LedgerMemo*> claiming(std::string_view file) const;
    // Whether some record, alive or not, ever gave line as a memo's line.
    bool explains(std::string_view line) const { return m_everLines.contains(line); }
    // Whether a log must not hold line: a line of a memo not listed, a line a
    // listed memo had before its move, or a line deleted that no record explains.
    bool retired(std::string_view line) const;
    // How many listed memos have line as their line.
    int listedCount(std::string_view line) const;
    // The listed memos with this line, in their order.
    std::vector<const LedgerMemo*> listedWithLine(std::string_view line) const;
    // The highest memo number any record ever named (0 when none).
    int highestNumber() const { return m_highest; }
    // The caption saved last, by the records' order; nothing when none was.
    const std::optional<std::string>& caption() const { return m_caption; }
    // Whether some record saved this caption (the last or an earlier one).
    bool captionSaved(std::string_view caption) const { return m_captions.contains(caption); }
    // Whether a move or an add already took the conflict copy of that name.
    bool copyTaken(std::string_view copy) const { return m_copiesTaken.contains(copy); }
    // Every memo not deleted, listed or not; and every memo deleted.
    const std::vector<LedgerMemo>& alive() const { return m_alive; }
    const std::vector<LedgerMemo>& deleted() const { return m_deleted; }
    // Memo files a delete of this machine's took away that the engine put
    // back as they were (a delete crossing another machine's merge): to be
    // taken away again.
    std::vector<std::string> staleOf(std::string_view machine) const;
    // The adds of this machine that lost to another machine's handling of the
    // same conflict copy or file: their files are duplicates to put away.
    std::vector<const LedgerMemo*> supersededOf(std::string_view machine) const;

    // The log's lines (header first) as the records want them: lines of
    // memos not listed and past lines taken out, the listed ones each once
    // and in place, every other line kept; then extra lines (from copies of
    // the log) no record explains that the log does not hold. Nothing when
    // the log is already so.
    std::optional<std::vector<std::string>>
    Patched(const std::vector<std::string_view>& log,
            const std::vector<std::string_view>& extra = {}) const;

private:
    struct Add;
    struct Build;
    // The steps of the constructor, in turn.
    void gather(const std::vector<LedgerRecord>& records, Build& b);
    void applyMoves(Build& b);
    void markDeletes(Build& b);
    void markChecked(Build& b);
    void placeUndos(Build& b);
    void listAlive(Build& b, const FilePrint& print);
    void listBroughtBack(Build& b, const FileExists& exists, const FilePrint& print);
    std::vector<LedgerMemo> m_listed;
    std::vector<LedgerMemo> m_alive; // listed or not, not deleted
    std::vector<LedgerMemo> m_deleted;
    std::vector<LedgerMemo> m_superseded; // lost to another add of the same copy or file
    std::vector<std::pair<std::string, std::string>>
        m_stale; // file, the machine whose delete it undid
    LineSet m_everLines;
    LineSet m_deletedLines;
    std::unordered_map<std::string_view, std::vector<std::size_t>> m_listedByLine;
    std::unordered_set<std::string_view> m_listedFiles;
    std::set<std::string, std::less<>> m_copiesTaken;
    std::optional<std::string> m_caption;
    std::set<std::string, std::less<>> m_captions;
    int m_highest = 0;
};

// Which of memos a text is most likely: the one whose print it has, else one
// whose title is its first line (an edit changed the print), else none.
const LedgerMemo* MemoOfText(const std::vector<const LedgerMemo*>& memos, std::uint64_t print,
                             std::string_view firstLine);

// A log line with its file name field replaced ("12.txt").
std::string WithFileName(std::string_view line, std::string_view name);

} // namespace patapata
