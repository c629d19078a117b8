#pragma once

#include <cstddef>
#include <string_view>

// The names of the program's files and the settings file's markers, spelled
// here only. Relative names use "\" and are joined by JoinAppPath.
namespace patapata::names {

inline constexpr std::string_view SettingsFile = "memo.ini";
inline constexpr std::string_view WorkingMemo = "memowork.txt";
inline constexpr std::string_view Template = "form.txt";
inline constexpr std::string_view LockFile = "memo.lock";
inline constexpr std::string_view DataFolder = "memodata";
inline constexpr std::string_view LogFile = "memo.csv";
// What a sync engine puts into the name of a file's conflict copy, between the
// original's stem and its extension: "42.sync-conflict-20261220-165741-XGYWUNU.txt".
inline constexpr std::string_view ConflictMark = ".sync-conflict-";

} // namespace patapata::names

namespace patapata {

// A value of the settings file, each under its own marker line.
enum class Setting
{
    Editor,
    Number,
    Title
};

inline constexpr Setting AllSettings[] = {Setting::Editor, Setting::Number, Setting::Title};

// The most a settings file may hold (three short lines, or a title of
// megabytes); a larger one is no settings file, neither read nor rewritten.
inline constexpr std::size_t SettingsMaxBytes = 16 * 1024 * 1024;

// The marker line above the setting's value, as ASCII text.
constexpr std::string_view SettingMarker(Setting setting)
{
    switch (setting) {
    case Setting::Editor:
        return "[EDITOR]";
    case Setting::Number:
        return "[NUMBER]";
    case Setting::Title:
        return "[TITLE]";
    }
    return {};
}

} // namespace patapata
