#include "catalogue/texts/SettingsTexts.h"

#include "catalogue/texts/FileTexts.h"
#include "store/Names.h"
#include "store/Result.h"

#include <cerrno>

namespace patapata::texts {

std::string MarkerOf(Setting setting)
{
    return std::string(SettingMarker(setting));
}

std::string SettingsFileMissing()
{
    return SettingsFile() + " がありません。";
}

std::string SettingReadFailure(const Error& error, Setting setting)
{
    switch (error.code) {
    case ErrorCode::FileMissing:
        return SettingsFileMissing();
    case ErrorCode::MarkerMissing:
        return SettingsFile() + " に " + MarkerOf(setting) + " の値の行がありません。";
    default:
        if (error.sysErrno == EFBIG)
            return SettingsFile() + " は " + SettingsLimit() +
                   " を超えているので読めませんでした。";
        return SettingsFile() + " を読めませんでした。";
    }
}

} // namespace patapata::texts
