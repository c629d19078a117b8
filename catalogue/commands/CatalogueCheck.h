#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace patapata {

class MemoStore;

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
    };
    Outcome outcome = Outcome::Failed;
    std::string message; // what the user is told (UTF-8); empty for Mended
    bool changed() const { return outcome == Outcome::Mended || outcome == Outcome::Unconfirmed; }
};

// ﾒﾓ点検: finds what went astray between the log, the memo files of the data
// folder and "[NUMBER]", and mends one finding at a time. Reads nothing outside
// the data folder but the settings file; reads only the first line of a memo;
// never follows a name that is not a plain file name. The store must outlive it.
class CatalogueCheck
{
public:
    explicit CatalogueCheck(MemoStore& store);

    // Reads only, through the store's file system and its program folder, never
    // its run values: it may run on another thread while this one runs
    // commands. Stops early (cancelled) when cancel becomes true.
    CheckReport Run(const std::atomic<bool>* cancel = nullptr) const;

    // Checks the finding again on disk and, when it still holds, mends it with
    // one all-or-nothing write: an append or a rewrite of the log, or a
    // rewrite of the settings file.
    MendResult Mend(const CheckFinding& finding);

    // Today's check of a memo's date: its modification time as "yy/mm/dd" in
    // local time. A test may set another.
    void setDateOf(std::string (*dateOf)(long long seconds)) { m_dateOf = dateOf; }

    // What the user is told when the list cannot be read again after a mend.
    static std::string ReloadFailedText();

private:
    MendResult mendLineEnds();
    MendResult mendUnlisted(const CheckFinding& finding);
    MendResult mendMissing(const CheckFinding& finding);
    MendResult mendDuplicate(const CheckFinding& finding);
    MendResult mendNumber();

    MemoStore& m_store;
    std::string (*m_dateOf)(long long seconds);
};

} // namespace patapata
