#pragma once

#include <string>
#include <string_view>

// How messages name the program's files: a word for what the file is, then its
// name ("ログファイル memo.csv"), spelled once for every window.
namespace patapata::texts {

std::string SettingsFile();
std::string LogFile();
std::string DataFolder();
std::string WorkingMemo();
// "16 MiB": the most a settings file may hold, for the messages that refuse a larger one.
std::string SettingsLimit();

// A write went through but its sync to the disk could not be confirmed. Without
// done: "<file> がディスクに書き込まれたことを確かめられませんでした。"; with it, what
// was done comes first: "<file> <done>が、ディスクに…" ("を書き換えました"), or, with
// no file, "<done>が、ディスクに…" ("削除を元に戻しました").
std::string NotConfirmedOnDisk(std::string_view file, std::string_view done = {});

} // namespace patapata::texts
