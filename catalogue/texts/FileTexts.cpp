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

std::string NotConfirmedOnDisk(std::string_view file, std::string_view done)
{
    const std::string_view notConfirmed = "ディスクに書き込まれたことを確かめられませんでした。";
    std::string text(file);
    if (done.empty())
        return text.append(" が").append(notConfirmed);
    if (!text.empty())
        text += ' ';
    return text.append(done).append("が、").append(notConfirmed);
}

} // namespace patapata::texts
