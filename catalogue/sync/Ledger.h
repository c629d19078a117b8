#pragma once

#include "store/Result.h"

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace patapata {

class FileSystem;

// Who wrote a record, and which of that machine's records it is.
struct RecordId
{
    std::string machine; // kMachineLength characters of A-Z and 2-7
    std::uint64_t seq = 0;
    auto operator<=>(const RecordId&) const = default;
    bool empty() const { return machine.empty(); }
    std::string text() const; // "MACHINE:seq"
};

// One thing a machine did to the catalogue, as every machine reads it.
struct LedgerRecord
{
    enum class Kind
    {
        Add,     // a memo listed: stored, put back by an undo, adopted
        Move,    // its owner gave a memo of its own a new number
        Delete,  // a row deleted: the add it showed, or a line no record explains
        Caption, // the window's caption saved by the user
    };
    // Where an add came from.
    enum class Origin
    {
        Stored,   // the store command
        Restored, // an undo of a delete
        Copy,     // a conflict copy of one of its memos, kept as a memo of its own
        Checked,  // ﾒﾓ点検 listed a memo file no line listed
    };
    Kind kind = Kind::Add;
    RecordId id;
    // Nanoseconds by its writer's clock, and above every record its writer
    // had read (a hybrid of a Lamport clock and the time).
    std::uint64_t clock = 0;
    Origin origin = Origin::Stored;
    std::string file; // Add: the memo's file name; Move: its new one ("12.txt")
    std::uint64_t print =
        0; // Add: the fingerprint of the file as listed; Delete: as deleted (0: not known)
    std::string line;    // Add: its log line (bytes); Delete: the line when no record
    RecordId target;     // Move, Delete: the add; Add (Restored): the delete undone
    std::string copy;    // Move, Add (Copy): the conflict copy's name
    std::string caption; // Caption: its bytes (CP932)
};

// The journal line of a record (no line end) and back; nothing for a line
// that is torn, changed or of a later kind. machine: the journal's writer.
std::string FormatRecord(const LedgerRecord& record);
std::optional<LedgerRecord> ParseRecord(std::string_view line, std::string_view machine);

// Every machine's records, from the journals in the data folder: one file a
// machine (".patapata-MACHINE.log"), appended to only by its machine, so a
// sync engine never has two versions of one to reconcile. Records are never
// changed or taken out: what the catalogue is follows from all of them.
class Ledger
{
public:
    static constexpr std::size_t kMachineLength = 8;
    // A journal is read up to this size: far more than 32767 memos' records.
    static constexpr std::size_t kMaxJournalBytes = 64u * 1024 * 1024;

    Ledger(FileSystem& fs, std::string dataFolder, std::string machine);

    const std::string& machine() const { return m_machine; }
    // The journal's name for a machine, and the machine a name is the journal of.
    static std::string JournalName(std::string_view machine);
    static std::optional<std::string> MachineOfJournal(std::string_view name);
    // A fresh machine name, from the system's random source.
    static std::string NewMachine();
    static bool IsMachine(std::string_view text);

    // Reads the journals again; only those changed since the last read are
    // read (by their size, times and file). False when the folder cannot be listed.
    bool Load();
    const std::vector<LedgerRecord>& records() const { return m_records; }

    // Appends record as the next of this machine's (id and clock set here),
    // all or nothing. The record is in records() when it returns Ok.
    Result<RecordId> Append(LedgerRecord record);
    // Appends several in one write: all or none.
    Status AppendAll(std::vector<LedgerRecord> records);

private:
    struct Journal
    {
        std::uint64_t ino = 0;
        std::int64_t size = -1;
        std::int64_t mtime = 0;
        std::vector<LedgerRecord> records;
    };
    void rebuild();
    FileSystem& m_fs;
    std::string m_folder;
    std::string m_machine;
    std::map<std::string, Journal> m_journals; // by machine
    std::vector<LedgerRecord> m_records;
    std::uint64_t m_clock = 0;
    std::uint64_t m_seq = 0;
};

} // namespace patapata
