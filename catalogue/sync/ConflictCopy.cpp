#include "catalogue/sync/ConflictCopy.h"

#include "store/MemoStore.h"
#include "store/Names.h"

namespace patapata {

namespace {

constexpr std::string_view kConflict = names::ConflictMark;

bool allDigits(std::string_view text)
{
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return !text.empty();
}

int numberAt(std::string_view digits, std::size_t at, std::size_t length)
{
    int n = 0;
    for (char c : digits.substr(at, length))
        n = n * 10 + (c - '0');
    return n;
}

// "20261220" and "165741" as a clock could show them: Syncthing names a copy
// by the time it made it, so any other is a name that only looks like one.
bool possibleDateAndTime(std::string_view date, std::string_view time)
{
    const int year = numberAt(date, 0, 4);
    const int month = numberAt(date, 4, 2);
    const int day = numberAt(date, 6, 2);
    if (year < 1 || month < 1 || month > 12 || day < 1)
        return false;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
    // Go's clock, which names the copy, never shows a leap second.
    return day <= days && numberAt(time, 0, 2) < 24 && numberAt(time, 2, 2) < 60 &&
           numberAt(time, 4, 2) < 60;
}

// Syncthing's short device ID: the first 7 characters of base32 (A-Z, 2-7).
bool syncthingDevice(std::string_view device)
{
    constexpr std::size_t kShortId = 7;
    if (device.size() != kShortId)
        return false;
    for (char c : device)
        if (!((c >= 'A' && c <= 'Z') || (c >= '2' && c <= '7')))
            return false;
    return true;
}

} // namespace

std::optional<ConflictCopy> ParseConflictCopy(std::string_view name)
{
    const std::size_t at = name.find(kConflict);
    if (at == std::string_view::npos || at == 0)
        return std::nullopt;
    const std::string_view stem = name.substr(0, at);
    std::string_view rest = name.substr(at + kConflict.size());
    // "20261220-165741-XGYWUNU.csv"
    if (rest.size() < 8 + 1 + 6 + 1 + 1 + 4 || rest[8] != '-' || rest[15] != '-')
        return std::nullopt;
    ConflictCopy copy;
    copy.date = std::string(rest.substr(0, 8));
    copy.time = std::string(rest.substr(9, 6));
    if (!allDigits(copy.date) || !allDigits(copy.time) ||
        !possibleDateAndTime(copy.date, copy.time))
        return std::nullopt;
    rest.remove_prefix(16);
    const std::size_t dot = rest.find('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    const std::string_view device = rest.substr(0, dot);
    if (!syncthingDevice(device))
        return std::nullopt;
    copy.device = std::string(device);
    const std::string_view ext = rest.substr(dot);
    copy.original = std::string(stem) + std::string(ext);
    if (copy.original == names::LogFile)
        copy.of = ConflictCopy::Of::Log;
    else if (copy.original == names::SettingsFile)
        copy.of = ConflictCopy::Of::Settings;
    else if (MemoNumberOf(copy.original) > 0)
        copy.of = ConflictCopy::Of::Memo;
    else
        return std::nullopt;
    return copy;
}

bool IsLogCopyBytes(std::string_view bytes)
{
    // A line ends at CR, as the store splits the log.
    return bytes.substr(0, bytes.find('\r')) == MemoStore::LogHeaderBytes() &&
           bytes.find('\0') == std::string_view::npos;
}

bool IsSettingsCopyBytes(std::string_view bytes)
{
    return bytes.find('\0') == std::string_view::npos;
}

} // namespace patapata
