#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace patapata {

class MemoStore;
class SyncMerge;

// One thing astray in the catalogue, as ﾒﾓ点検 found it.
struct CheckFinding
{
    enum class Kind
    {
        LineEnds,     // the log has lines ended by a lone LF
        Unlisted,     // a memo file that no log line names
        Missing,      // a log line whose memo file is not there
        Duplicate,    // several log lines name one memo file
        NumberBehind, // "[NUMBER]" is below the highest memo number present
        NotMemoName,  // a log line whose file name is no memo's: never followed
        Unreadable,   // an unlisted memo file that cannot be read
        ForeignCopy,  // a temporary or conflict copy another program left
    };
    Kind kind = Kind::LineEnds;
    // The memo file's name as the folder holds it, or a log line's name field
    // (bytes, CP932).
    std::string fileName;
    // The log lines concerned, from 0 (the header).
    std::vector<std::size_t> lines;
    // Missing: the line's bytes, to find it again before it is removed.
    std::string lineBytes;
    // NumberBehind: the highest memo number present.
    int number = 0;
    // What was found and what 直す does, as the window shows them (UTF-8).
    std::string what;
    std::string mend;
    // Whether 直す changes anything for this finding.
    bool canMend = false;
};

struct CheckReport
{
    std::vector<CheckFinding> findings;
    // Why the check could not be made, or a note on it (UTF-8); empty when none.
    std::string problem;
    bool cancelled = false;
    // The log's bytes as the check read them (none when there was no log):
    // what a mend compares the log with.
    std::string logBytes;
};

struct MendResult
{
    enum class Outcome
    {
        Mended,      // written, and synced to the disk
        Unconfirmed, // written, but the sync could not be confirmed
        Gone,        // the finding no longer holds on disk: nothing written
        Waits,       // another finding must be mended first: nothing written
        NotMendable, // 直す does nothing for this kind
        Failed,      // the write failed: the file holds its old bytes
        LeftAlone,   // lines of the log changed or went since the check: nothing
                     // written (the mend's note says so, once for all of them)
    };
    Outcome outcome = Outcome::Failed;
    std::string message; // what the user is told (UTF-8); empty for Mended
    bool changed() const { return outcome == Outcome::Mended || outcome == Outcome::Unconfirmed; }
};

// How far a mend has come: findings done, of total. Written by the mend's
// thread, read by the window's.
struct MendProgress
{
    std::atomic<std::size_t> done{0};
    std::atomic<std::size_t> total{0};
};

// What one mend of several findings did.
struct MendReport
{
    // The log as the mend found it, against the log the check read.
    enum class Log
    {
        AsChecked, // the same bytes (or no line of it was to be mended)
        ReadAgain, // lines added since, none gone: each finding checked again on it
        LeftAlone, // lines changed or gone since (emptied, rewritten): no line mended
    };
    Log log = Log::AsChecked;
    // One for each finding asked, in the order asked.
    std::vector<MendResult> results;
    // What the user is told of the log as a whole (UTF-8); empty when it was as checked.
    std::string note;
    int changed() const;
};

// ﾒﾓ点検: finds what went astray between the log, the memo files of the data
// folder and "[NUMBER]", and mends the findings chosen. Reads nothing outside
// the data folder but the settings file; reads only the first line of a memo;
// never follows a name that is not a plain file name. The store must outlive it.
class CatalogueCheck
{
public:
    explicit CatalogueCheck(MemoStore& store);
    // Where the lines a mend adds to the log or takes out of it are noted for
    // the other machines; without one they are the log's alone.
    void setSyncMerge(SyncMerge* merge) { m_merge = merge; }

    // Reads only, through the store's file system and its program folder, never
    // its run values: it may run on another thread while this one runs
    // commands. Stops early (cancelled) when cancel becomes true.
    CheckReport Run(const std::atomic<bool>* cancel = nullptr) const;

    // Mends the findings chosen (places in report.findings), each checked
    // again on disk first, with one all-or-nothing rewrite of the log for all
    // of its lines and one of the settings file for "[NUMBER]". The log's
    // rewrite is made of the log as it is then, only while it holds every
    // line the check read (ReadAgain when lines were added since; else
    // LeftAlone: nothing of the log is mended), and replaces the log only
    // while it is still the file read, compared at the rename itself
    // (MemoStore::ChangeOrMakeLog); read again a few times while another
    // program keeps changing it. The settings file is replaced only while it
    // holds what was read. The first lines of unlisted memos, the slow part,
    // are read first; progress, when given, counts the findings done. Runs on
    // any one thread while no other uses the store (the window runs it aside).
    MendReport Mend(const CheckReport& report, const std::vector<std::size_t>& chosen,
                    MendProgress* progress = nullptr);

    // Today's check of a memo's date: its modification time as "yy/mm/dd" in
    // local time. A test may set another.
    void setDateOf(std::string (*dateOf)(long long seconds)) { m_dateOf = dateOf; }

    // What the user is told when the list cannot be read again after a mend.
    static std::string ReloadFailedText();

private:
    // The entry an unlisted memo's line would be, read now; none when it
    // cannot be read as a memo any more.
    std::optional<std::string> entryOf(const std::string& fileName) const;
    MendResult mendNumber();

    MemoStore& m_store;
    SyncMerge* m_merge = nullptr;
    std::string (*m_dateOf)(long long seconds);
};

} // namespace patapata
