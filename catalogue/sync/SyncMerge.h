#pragma once

#include "store/Result.h"

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace patapata {

class MemoStore;
class MemoTrash;

// What a merge of conflict copies did, and what the user is told.
struct SyncMergeOutcome
{
    int copiesFound = 0;          // conflict copies of the program's files seen
    int copiesMerged = 0;         // merged and gone from the folder
    bool logWritten = false;      // the log was rewritten
    bool settingsWritten = false; // the settings file was rewritten
    // Each memo a conflict copy held that now has a number of its own:
    // (the copy's name, the memo's new name), "4.sync-conflict-….txt", "12.txt".
    std::vector<std::pair<std::string, std::string>> renumbered;
    // Files named as copies of the log or the settings file that are none (the
    // log's header is not their first line, they hold a NUL, they are past
    // what the store reads): never merged, and left where they are, the
    // user's files, for ﾒﾓ点検 to show. Not counted in copiesFound.
    std::vector<std::string> notCopies;
    // The merge could not be finished: every file is as it was.
    bool failed = false;
    // What the user is told (UTF-8); empty when all went well.
    std::string message;
};

// Merges the copies Syncthing leaves when two machines changed one of the
// program's files apart ("memo.sync-conflict-….csv" beside the log,
// "N.sync-conflict-….txt" beside a memo, "memo.sync-conflict-….ini" beside the
// settings file): a merge is a repair the program does by itself. Only the
// program's own files are merged; every other name is left alone. The store
// (with its data paths set) and the trash must outlive it.
class SyncMerge
{
public:
    // stateHome: UserStateHome() in the program: where the base of the log's
    // merge is kept, outside the synced folder. trash: where merged copies go;
    // without one (or where it takes none) they are deleted.
    SyncMerge(MemoStore& store, std::string stateHome, MemoTrash* trash = nullptr);

    // The date a memo file's time stands for in a log line ("yy/mm/dd"); the
    // local date unless a test sets another.
    void setDateOf(std::function<std::string(long long seconds)> dateOf)
    {
        m_dateOf = std::move(dateOf);
    }

    // Whether a conflict copy of the program's files lies in the data folder or
    // the program folder: two listings, no file read.
    bool HasConflictCopies() const;

    // Merges every conflict copy present. The caller holds the program lock.
    // - The log: a three-way merge against the base this machine kept
    //   (a union when it has none).
    // - A memo number taken on two machines: both memos stay; each copy's memo
    //   moves to the next free number (above "[NUMBER]", every number the log
    //   names and every number the data folder holds), and the log line that
    //   matches its first line and date follows it.
    // - The settings file: "[NUMBER]" the highest of all and past every memo
    //   moved, the caption of the file modified last, the editor this machine's.
    // Memos are copied to their new names first, then the log is rewritten (only
    // when it still holds what was read), then the settings file; a failure up
    // to the log's rename takes the new copies away again, so nothing changed.
    // Merged copies then go to the trash.
    SyncMergeOutcome MergeConflictCopies();

    // Keeps the log as it is on disk as the base of the next merge (when the
    // list follows a log another machine wrote, and at a first start); does
    // nothing while a conflict copy of the log is there, nor when the log is
    // the one this run wrote last (a store, a delete, a merge).
    void KeepLogAsBase();
    // Whether a base is kept for this catalogue.
    bool HasBase() const;

    // Log lines this machine deleted, with their memos, and those an undo put
    // back. A line deleted here stays deleted while its memo file is gone: a log
    // the other machine wrote before it saw the delete brings it back, and
    // against a base older than the line the merge would take it for an
    // addition. Kept beside the base, so a later run knows them too.
    void NoteDeleted(const std::vector<std::string>& lines);
    void NoteRestored(std::string_view line);
    // Takes out of the log the lines a log the engine brought holds wrongly:
    // every line this run deleted whose memo file is still gone, and every line
    // a merge's older log copy left naming a moved memo by its old number (a
    // stale twin). True when the log was rewritten. The caller holds the
    // program lock.
    bool TidyLog();

private:
    struct Plan;
    bool planMerge(Plan& plan, SyncMergeOutcome& outcome);
    // Reads the log's and the settings file's copies the plan found, and takes
    // out of it those that are none; false when one cannot be read.
    bool screenCopies(Plan& plan, SyncMergeOutcome& outcome);
    bool carryOut(Plan& plan, SyncMergeOutcome& outcome);
    bool mergeSettings(const Plan& plan, SyncMergeOutcome& outcome);
    bool removeCopy(const std::string& path);
    std::string baseKey() const;

    MemoStore& m_store;
    std::string m_stateHome;
    MemoTrash* m_trash;
    std::function<std::string(long long)> m_dateOf;
    // Lines this run made for memos no line named, by the number they were
    // copies of: the line a log copy brings for that memo later takes their place.
    struct MadeLine
    {
        int number = 0;
        std::string line;
    };
    std::vector<MadeLine> m_made;
    std::vector<std::string> m_deletedHere; // oldest first, bounded
    bool m_deletedRead = false;
    // Where the lines deleted here are kept, and their reading and keeping;
    // a file that cannot be read or written only makes the memory this run's.
    void readDeleted();
    void keepDeleted();
    // Which of lines are lines this run deleted whose memo file is gone.
    std::vector<bool> deletedHere(const std::vector<std::string_view>& lines) const;
    // Which of lines are stale twins (header first).
    std::vector<bool> staleTwins(const std::vector<std::string_view>& lines) const;
    // Which of lines name a memo this run's merge moved a copy to, when the
    // other machine's merge moved the same copy to a lower number (a twin line
    // whose file holds the same bytes): both merged it before either saw the other.
    std::vector<bool> duplicatesMadeHere(const std::vector<std::string_view>& lines) const;
    // lines without any of them; the files of the duplicates left out, when asked.
    std::vector<std::string_view> tidied(const std::vector<std::string_view>& lines,
                                         std::set<std::string>* duplicates = nullptr) const;
    // The names this run's merges gave to memo copies.
    std::set<std::string> m_movedHere;
    // carryOut's rewrite of the log, through the store (FileChanged when the
    // log is no longer as the plan read it), and its putting away of the
    // copies merged, the settings file's after its merge.
    Result<Written> writeMergedLog(const Plan& plan);
    void dropMerged(const Plan& plan, SyncMergeOutcome& outcome);
};

} // namespace patapata
