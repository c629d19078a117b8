#pragma once

#include "store/Names.h"
#include "store/Result.h"
#include "store/memos/MemoFiles.h"
#include "store/os/FileSystem.h"
#include "store/os/Paths.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace patapata {

// A settings number as the store reads "[NUMBER]": a decimal integer with an
// optional sign and spaces or TABs around it. False for any other text and for
// a number outside least..most (by default the 16 bits the store takes).
bool ParseSettingNumber(std::string_view text, int& value, int least = -32768,
                        int most = LargestMemoNumber);

// One value for ReplaceSettings.
struct SettingValue
{
    Setting setting;
    std::string_view value;
};

// The settings file "memo.ini" of a program folder. What each operation does
// and how it fails is said at MemoStore's operation of the same name. Holds
// references only: made for a call, it must not outlive the strings.
class SettingsFile
{
public:
    SettingsFile(FileSystem& fs, const std::string& programFolder, PathStyle style);

    const std::string& path() const { return m_path; }

    Result<std::string> ReadSetting(Setting setting) const;
    Result<Written> WriteDefaultSettings() const;
    Result<Written> ReplaceSettings(std::initializer_list<SettingValue> values) const;
    Result<std::string> ReadSettingsBytes() const;
    static std::optional<std::string> SettingValueIn(std::string bytes, Setting setting);
    Result<Written> ReplaceSettingBytes(const std::vector<std::pair<Setting, std::string>>& values,
                                        std::string_view asRead) const;
    static Status CheckSettingValue(std::string_view value);
    // TakeNextMemoNumber's reading and writing of "[NUMBER]", its numbers in
    // use looked for in dataFolder, every number up to takenUpTo taken
    // elsewhere: the number taken.
    Result<int> TakeNextMemoNumber(const std::string& dataFolder, int takenUpTo = 0) const;

private:
    // Waits while a sync engine is bringing a new settings file in.
    void waitForIncomingSettings() const;

    FileSystem& m_fs;
    const std::string& m_folder;
    PathStyle m_style;
    std::string m_path;
};

} // namespace patapata
