#pragma once

#include <string>

namespace patapata {

enum class Setting;
struct Error;

// The settings file's failures as every command words them.
namespace texts {

// "[EDITOR]": how a message names a setting's marker.
std::string MarkerOf(Setting setting);
// "設定ファイル memo.ini がありません。"
std::string SettingsFileMissing();
// Why a setting could not be read: the file missing, the marker or its value
// line missing, or the file unreadable.
std::string SettingReadFailure(const Error& error, Setting setting);

} // namespace texts
} // namespace patapata
