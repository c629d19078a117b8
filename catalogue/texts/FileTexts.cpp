#include "catalogue/texts/FileTexts.h"

#include "store/Names.h"

namespace patapata::texts {

std::string SettingsFile()
{
    return "設定ファイル " + std::string(names::SettingsFile);
}

std::string LogFile()
{
    return "ログファイル " + std::string(names::LogFile);
}

std::string DataFolder()
{
    return "データフォルダ " + std::string(names::DataFolder);
}

std::string WorkingMemo()
{
    return "作業メモ " + std::string(names::WorkingMemo);
}

std::string SettingsLimit()
{
    return std::to_string(SettingsMaxBytes / (1024 * 1024)) + " MiB";
}

} // namespace patapata::texts
