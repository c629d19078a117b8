#pragma once

#include <optional>
#include <string>
#include <string_view>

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

} // namespace patapata
