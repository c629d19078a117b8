#pragma once

#include <string>

// How messages name the program's files: a word for what the file is, then its
// name ("ログファイル memo.csv"), spelled once for every window.
namespace patapata::texts {

std::string SettingsFile();
std::string LogFile();
std::string DataFolder();
std::string WorkingMemo();
// "16 MiB": the most a settings file may hold, for the messages that refuse a larger one.
std::string SettingsLimit();

} // namespace patapata::texts
