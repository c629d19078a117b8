#pragma once

#include "store/Result.h"
#include "store/os/FileSystem.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace patapata {

// One step of a command that changes a memo file and its log line one after
// the other, as the journal keeps it until both are done.
struct JournalEntry
{
    enum class Kind
    {
        Store,  // fileName is being published, then listed by line
        Delete, // fileName is going (to the trash), then line leaves the log
    };
    Kind kind = Kind::Store;
    std::string fileName;   // the memo's name in the data folder (UTF-8, as the store takes it)
    std::string line;       // its log line's bytes
    std::uint64_t print{0}; // a stored memo's fingerprint (FingerprintMemoFile); 0 for a delete
    bool operator==(const JournalEntry&) const = default;
};

// The command in progress on one catalogue, kept in a file outside the synced
// folder (the state home), so that the next start on this machine can finish
// what a crash cut short, and no other machine ever sees it. Every call goes
// through fs. A journal with no path keeps nothing and reads as empty.
class CommandJournal
{
public:
    CommandJournal(FileSystem& fs, std::string path) : m_fs(fs), m_path(std::move(path)) {}

    // The journal of the catalogue whose data folder is folder (its canonical
    // path, bytes), under stateHome/patapata-note/; empty when stateHome is.
    static std::string PathFor(std::string_view stateHome, std::string_view folder);

    const std::string& path() const { return m_path; }
    // Replaces what is kept by entries, all or nothing; makes the folders it
    // needs, private to the user.
    Status Keep(const std::vector<JournalEntry>& entries);
    // What is kept: nothing when there is no journal; Damaged when the file
    // holds what Keep never writes.
    Result<std::vector<JournalEntry>> Read() const;
    // Forgets what is kept; a missing journal is no failure.
    Status Clear();

private:
    FileSystem& m_fs;
    std::string m_path;
};

} // namespace patapata
