#pragma once

#include "catalogue/sync/Ledger.h"
#include "store/Result.h"
#include "store/log/LogLines.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace patapata {

class LedgerView;
struct LedgerMemo;
class MemoStore;
class MemoTrash;

// What a look at the folder did, and what the user is told.
struct SyncMergeOutcome
{
    int copiesFound = 0;          // conflict copies of the program's files seen
    int copiesMerged = 0;         // merged and gone from the folder
    bool logWritten = false;      // the log was rewritten
    bool settingsWritten = false; // the settings file was rewritten
    // Each memo of this machine's that a conflict copy held and that now has a
    // number of its own: (the copy's name, the memo's new name).
    std::vector<std::pair<std::string, std::string>> renumbered;
    // Files named as copies of the log or the settings file that are none (the
    // log's header is not their first line, they hold a NUL, they are past
    // what the store reads): never merged, and left where they are, the
    // user's files, for ﾒﾓ点検 to show. Not counted in copiesFound.
    std::vector<std::string> notCopies;
    // Something could not be written: tried again at the next look.
    bool failed = false;
    // What the user is told (UTF-8); empty when there is nothing the user can act on.
    std::string message;
};

// Keeps one catalogue on several machines whose sync engine (Syncthing)
// brings each machine's files to the others. Every machine keeps a journal of
// what it did in the data folder (Ledger); what the catalogue is follows from
// all journals by the same rules on every machine (LedgerView), and the
// program's files are brought in line with it: "memo.csv" holds the memos the
// records list, a memo of this machine's that lost its number to another
// machine's gets a new one (only its owner moves it), and the conflict copies
// the engine leaves go once merged. The store and the trash must outlive it.
class SyncMerge
{
public:
    // stateHome: UserStateHome() in the program: where this machine's name
    // for the catalogue is kept (outside the synced folder; it decides no
    // outcome, it only tells this machine's records apart). trash: where merged
    // copies go; without one (or where it takes none) they are deleted.
    SyncMerge(MemoStore& store, std::string stateHome, MemoTrash* trash = nullptr);
    ~SyncMerge();

    // This machine's name in the journals; a test may give one.
    const std::string& machine();
    void setMachine(std::string machine);

    // Brings the log and the settings file in line with every machine's
    // records, merges the conflict copies present, and gives this machine's
    // memos that lost their number a new one. Writes nothing when all is in
    // line. The caller holds the program lock.
    SyncMergeOutcome Reconcile();

    // What this machine did, as records every machine reads. Each is kept
    // before it returns, or the failure is returned (the catalogue is then as
    // the log says until the next look).
    Status NoteStored(std::string_view line, std::string_view file, std::uint64_t print);
    Status NoteRestored(std::string_view line, std::string_view file, std::uint64_t print);
    Status NoteAdopted(std::string_view line, std::string_view file, std::uint64_t print);
    // prints: each line's memo file as the delete took it (0, or none, when
    // there was none): the engine putting that text back is no edit. A user's
    // delete of a memo whose file is still to come deletes the memo as stored
    // (byUser); ﾒﾓ点検 taking out a row whose file is not there deletes no text
    // that comes later.
    Status NoteDeleted(const std::vector<std::string>& lines,
                       const std::vector<std::uint64_t>& prints = {}, bool byUser = true);
    Status NoteCaption(std::string_view captionBytes);
    // The highest memo number any machine's record names: a new memo takes one above it.
    int HighestNumberNamed();

private:
    Ledger& ledger();
    std::unique_ptr<LedgerView> view();
    bool removeCopy(const std::string& path);
    // The copies of the log that are logs, their lines kept whole.
    struct LogCopies
    {
        std::deque<LogLines> lines;          // each copy's lines
        std::vector<std::string> names;      // their names, to put away once merged
        std::vector<std::string_view> extra; // every line but the headers
    };
    void readLogCopies(const std::vector<std::string>& names, LogCopies& copies,
                       SyncMergeOutcome& outcome);
    void takeMemoCopies(const std::vector<std::string>& names,
                        const std::vector<std::string_view>& extra, SyncMergeOutcome& outcome);
    bool takeMemoCopy(const std::string& copy, const std::string& original,
                      const std::vector<std::string_view>& lines, SyncMergeOutcome& outcome);
    static const LedgerMemo* ownerOfCopy(const LedgerView& now, const std::string& original,
                                         std::uint64_t print, std::string_view copyBytes,
                                         const std::optional<std::string>& held);
    // Whether a copy is merged already: taken by a record, a deleted memo's
    // text, or the same text under another number.
    bool mergedAlready(const LedgerView& now, const std::string& copy, const std::string& original,
                       std::string_view bytes, std::uint64_t print) const;
    // The records of a copy taken: its memo's move, or an add of it (and a
    // delete of the line that named its old number).
    bool recordCopy(const std::string& copy, const std::string& target, const LedgerMemo* owner,
                    bool move, std::string_view foreignLine, std::uint64_t print);
    std::optional<std::string> publishCopy(const std::string& copyPath, int above,
                                           SyncMergeOutcome& outcome);
    void claimBack();
    void putAwaySuperseded();
    void patchLog(const LogCopies& copies, SyncMergeOutcome& outcome);
    void patchSettings(const std::vector<std::string>& settingsCopies, SyncMergeOutcome& outcome);
    int freeNumber(int above) const;
    std::uint64_t folderKey() const;

    MemoStore& m_store;
    std::string m_stateHome;
    MemoTrash* m_trash;
    std::string m_machine;
    std::unique_ptr<Ledger> m_ledger;
    std::vector<std::string> m_names; // the data folder's names at the last look
    // The folder as the last look that changed nothing found it (empty: none).
    std::string look() const;
    SyncMergeOutcome reconcile();
    std::string m_lookedAt;
    bool m_appended = false;
};

} // namespace patapata
