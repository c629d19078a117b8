#pragma once

#include "store/Result.h"
#include "store/os/FileSystem.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace patapata {

// A copy Syncthing left beside one of the program's files when two machines
// changed it apart: "memo.sync-conflict-20261220-165741-XGYWUNU.csv" beside
// the log, "42.sync-conflict-….txt" beside a memo, "memo.sync-conflict-….ini"
// beside the settings file.
struct ConflictCopy
{
    enum class Of
    {
        Log,
        Memo,
        Settings
    };
    Of of = Of::Log;
    std::string original; // "memo.csv", "42.txt", "memo.ini"
    std::string date;     // "20261220"
    std::string time;     // "165741"
    std::string device;   // the first characters of the other machine's device ID
};

// The conflict copy a file name is, or nothing: only of the program's own
// files (a memo as the store names it), the date, time and device as
// Syncthing spells them.
std::optional<ConflictCopy> ParseConflictCopy(std::string_view name);

// Whether bytes (a conflict copy of the log, or its start) can be a log: its
// first line is the log's header and it holds no NUL. Any other file only has
// a copy's name, and is never merged: a file of NULs would replace the log.
bool IsLogCopyBytes(std::string_view bytes);
// Whether bytes (a conflict copy of the settings file) can be one: no NUL.
bool IsSettingsCopyBytes(std::string_view bytes);

// The log's three-way merge of two machines' logs (ours and theirs, as lines
// of bytes without their line ends, header first) against the last log both
// knew (base). A line added on either side is kept, a line deleted on either
// side is deleted, every other line keeps its bytes and its order (ours);
// lines added on both sides at one place come in date order (the first field,
// "yy/mm/dd"), ours first on the same date. Equal lines are told apart by how
// many came before them.
std::vector<std::string> MergeLogLines(const std::vector<std::string>& base,
                                       const std::vector<std::string>& ours,
                                       const std::vector<std::string>& theirs);

// Where a machine keeps the last log it knew in step with the others, outside
// the synced folder: under stateHome/patapata-note/, one file per catalogue,
// named from the catalogue's folder (its bytes, as the caller gives them:
// the canonical path of the data folder).
class LogBase
{
public:
    // stateHome: UserStateHome() in the program; fs must outlive this.
    LogBase(std::string stateHome, FileSystem& fs = FileSystem::Real());

    // The file that keeps folder's base ("…/patapata-note/memodata-1f2e….csv");
    // empty when there is no state home.
    std::string PathFor(std::string_view folder) const;
    // Beside it, the file that keeps the lines this machine deleted
    // ("…/patapata-note/deleted-1f2e….csv"); empty when there is no state home.
    std::string DeletedPathFor(std::string_view folder) const;
    // A base is at most this large (far more than the log of 32767 memos): a
    // file past it is none of ours, and read as no base.
    static constexpr std::size_t kMaxBaseBytes = 256u * 1024 * 1024;
    // The deleted lines kept, the newest: deletes are made by hand, so these
    // are plenty, and they keep the file and each look small.
    static constexpr std::size_t kDeletedLines = 4096;
    static constexpr std::size_t kMaxDeletedBytes = 16u * 1024 * 1024;

    // The base kept for folder, as its bytes; FileMissing when none is,
    // NoBaseFolder when there is no state home. A link, a file that is not the
    // user's regular file, or one past kMaxBaseBytes is an error (no base).
    Result<std::string> Read(std::string_view folder) const;
    // Keeps bytes as folder's base, all or nothing, as a private file
    // (fileio::WritePrivateFile). NoBaseFolder when there is no state home.
    Result<Written> Keep(std::string_view folder, std::string_view bytes);

    // The lines this machine deleted, oldest first, as Read reads a base; a
    // file of more than kDeletedLines lines or kMaxDeletedBytes is Damaged.
    Result<std::vector<std::string>> ReadDeleted(std::string_view folder) const;
    // Keeps lines (oldest first) as the deleted lines, cut first to the newest
    // that fit both bounds; written as Keep writes.
    Result<Written> KeepDeleted(std::string_view folder, std::vector<std::string>& lines);

private:
    std::string m_stateHome;
    FileSystem* m_fs;
};

} // namespace patapata
