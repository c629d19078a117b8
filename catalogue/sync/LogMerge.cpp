#include "catalogue/sync/LogMerge.h"

#include "store/MemoStore.h"
#include "store/Names.h"
#include "store/log/LineEnds.h"
#include "store/log/LogLines.h"
#include "store/os/FileIo.h"
#include "store/os/HomeFile.h"

#include <cerrno>
#include <cstdint>
#include <map>
#include <set>
#include <sys/stat.h>
#include <utility>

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

// A line told apart from its equals by how many came before it.
using Key = std::pair<std::string_view, int>;

std::vector<Key> keysOf(const std::vector<std::string>& lines)
{
    std::map<std::string_view, int> seen;
    std::vector<Key> keys;
    keys.reserve(lines.size());
    for (const std::string& line : lines)
        keys.emplace_back(line, seen[line]++);
    return keys;
}

// Two runs of added lines at one place, in date order, ours first on a tie.
void appendByDate(std::vector<std::string>& out, const std::vector<std::string_view>& ours,
                  const std::vector<std::string_view>& theirs)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < ours.size() || j < theirs.size()) {
        const bool takeTheirs = i == ours.size() || (j < theirs.size() &&
                                                     LogField(theirs[j], 0) < LogField(ours[i], 0));
        out.emplace_back(takeTheirs ? theirs[j++] : ours[i++]);
    }
}

// FNV-1a: a stable key for a folder's bytes, whatever they are.
std::uint64_t folderKey(std::string_view bytes)
{
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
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

std::vector<std::string> MergeLogLines(const std::vector<std::string>& base,
                                       const std::vector<std::string>& ours,
                                       const std::vector<std::string>& theirs)
{
    const std::vector<Key> baseKeys = keysOf(base);
    const std::vector<Key> ourKeys = keysOf(ours);
    const std::vector<Key> theirKeys = keysOf(theirs);
    const std::set<Key> inBase(baseKeys.begin(), baseKeys.end());
    const std::set<Key> inOurs(ourKeys.begin(), ourKeys.end());
    const std::set<Key> inTheirs(theirKeys.begin(), theirKeys.end());

    // Lines both sides hold stay in our order; each side's additions go after
    // the shared line they follow on that side (-1: before the first).
    std::map<Key, int> placeInOurs;
    std::map<int, std::vector<std::string_view>> ourAdded;
    std::map<int, std::vector<std::string_view>> theirAdded;
    int after = -1;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const Key& k = ourKeys[i];
        if (inTheirs.count(k)) {
            after = static_cast<int>(i);
            placeInOurs[k] = after;
        } else if (!inBase.count(k)) {
            ourAdded[after].push_back(ours[i]);
        }
        // Else deleted by them.
    }
    after = -1;
    for (std::size_t i = 0; i < theirs.size(); ++i) {
        const Key& k = theirKeys[i];
        if (const auto shared = placeInOurs.find(k); shared != placeInOurs.end())
            after = shared->second;
        else if (!inBase.count(k) && !inOurs.count(k))
            theirAdded[after].push_back(theirs[i]);
    }

    std::vector<std::string> out;
    out.reserve(ours.size() + theirs.size());
    auto emitAdded = [&](int place) {
        static const std::vector<std::string_view> none;
        const auto o = ourAdded.find(place);
        const auto t = theirAdded.find(place);
        appendByDate(out, o == ourAdded.end() ? none : o->second,
                     t == theirAdded.end() ? none : t->second);
    };
    emitAdded(-1);
    for (std::size_t i = 0; i < ours.size(); ++i) {
        if (!placeInOurs.count(ourKeys[i]))
            continue;
        out.push_back(ours[i]);
        emitAdded(static_cast<int>(i));
    }
    return out;
}

LogBase::LogBase(std::string stateHome, FileSystem& fs)
    : m_stateHome(std::move(stateHome)), m_fs(&fs)
{}

std::string LogBase::PathFor(std::string_view folder) const
{
    return HomeFilePath(m_stateHome, "log-", folderKey(folder), ".csv");
}

std::string LogBase::DeletedPathFor(std::string_view folder) const
{
    return HomeFilePath(m_stateHome, "deleted-", folderKey(folder), ".csv");
}

Result<std::string> LogBase::Read(std::string_view folder) const
{
    const std::string path = PathFor(folder);
    if (path.empty())
        return Error::Of(ErrorCode::NoBaseFolder);
    return fileio::ReadPrivateFile(*m_fs, path, kMaxBaseBytes);
}

Result<Written> LogBase::Keep(std::string_view folder, std::string_view bytes)
{
    const std::string path = PathFor(folder);
    if (path.empty())
        return Error::Of(ErrorCode::NoBaseFolder);
    return fileio::WritePrivateFile(*m_fs, path, bytes);
}

Result<std::vector<std::string>> LogBase::ReadDeleted(std::string_view folder) const
{
    const std::string path = DeletedPathFor(folder);
    if (path.empty())
        return Error::Of(ErrorCode::NoBaseFolder);
    auto bytes = fileio::ReadPrivateFile(*m_fs, path, kMaxDeletedBytes);
    if (!bytes)
        return bytes.error();
    // Split as spans first: a file of countless short lines is refused before
    // a string is made for each.
    const LogLines lines(std::move(bytes).value());
    if (lines.size() > kDeletedLines)
        return Error::Of(ErrorCode::Damaged, path);
    return std::vector<std::string>(lines.begin(), lines.end());
}

Result<Written> LogBase::KeepDeleted(std::string_view folder, std::vector<std::string>& lines)
{
    std::size_t from = lines.size() > kDeletedLines ? lines.size() - kDeletedLines : 0;
    std::size_t bytes = 0;
    for (std::size_t i = lines.size(); i > from; --i) {
        bytes += lines[i - 1].size() + 2;
        if (bytes > kMaxDeletedBytes) {
            from = i;
            break;
        }
    }
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(from));
    const std::string path = DeletedPathFor(folder);
    if (path.empty())
        return Error::Of(ErrorCode::NoBaseFolder);
    return fileio::WritePrivateFile(*m_fs, path, CrLfText(lines));
}

} // namespace patapata
