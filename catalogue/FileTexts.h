#pragma once

#include "store/Names.h"

#include <string>

// How messages name the program's files: a word for what the file is, then its
// name ("ログファイル memo.csv"), spelled once for every window.
namespace patapata::texts {

inline std::string SettingsFile()
{
    return "設定ファイル " + std::string(names::SettingsFile);
}

inline std::string LogFile()
{
    return "ログファイル " + std::string(names::LogFile);
}

inline std::string DataFolder()
{
    return "データフォルダ " + std::string(names::DataFolder);
}

inline std::string WorkingMemo()
{
    return "作業メモ " + std::string(names::WorkingMemo);
}

// "16 MiB": the most a settings file may hold, for the messages that refuse a larger one.
inline std::string SettingsLimit()
{
    return std::to_string(SettingsMaxBytes / (1024 * 1024)) + " MiB";
}

} // namespace patapata::texts
