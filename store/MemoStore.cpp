#include "store/MemoStore.h"

#include "store/log/LogLines.h"
#include "store/os/FileIo.h"
#include "store/text/TextCodec.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <utility>
#include <vector>

namespace patapata {

namespace {

constexpr std::string_view kCrLf = "\r\n";

// A sync engine replaces a file by removing it and renaming the new one in: a
// file of ours found missing is looked for again a few times over some 100 ms
// before the run takes it as gone (and writes defaults or a fresh log).
constexpr int kLooks = 5;
constexpr std::chrono::milliseconds kLookApart{25};
// Rewrites of the log a delete tries while another program keeps changing it.
constexpr int kRewriteTries = 5;

// Syncthing brings a file in by renaming its temporary over the name, then
// setting the time it came with: a write of ours between the two would be
// taken for the engine's own and never sent on. While the temporary is there
// (and fresh: one left by a pull given up is not waited for), the write waits
// for the engine to finish, a bounded while.
constexpr int kIncomingLooks = 30;
constexpr std::chrono::milliseconds kIncomingApart{10};
constexpr long long kIncomingFreshSeconds = 5;

// Syncthing's temporary for a file: its prefix (Unix, Windows), the name, ".tmp".
constexpr std::string_view kEngineTemporaryPrefixes[] = {".syncthing.", "~syncthing~"};
constexpr std::string_view kEngineTemporaryEnd = ".tmp";

// pathOf: the file's folder joined with a name.
void waitForIncoming(FileSystem& fs, const std::function<std::string(std::string_view)>& pathOf,
                     std::string_view name)
{
    std::vector<std::string> temps;
    for (std::string_view prefix : kEngineTemporaryPrefixes)
        temps.push_back(
            pathOf(std::string(prefix) + std::string(name) + std::string(kEngineTemporaryEnd)));
    auto fresh = [&](const std::string& temp) {
        struct stat st;
        if (fs.lstat(temp, st) != 0)
            return false;
        struct timespec now;
        ::clock_gettime(CLOCK_REALTIME, &now);
        return now.tv_sec - st.st_mtim.tv_sec < kIncomingFreshSeconds;
    };
    for (int look = 0; look < kIncomingLooks; ++look) {
        if (std::none_of(temps.begin(), temps.end(), fresh)) {
            // The rename is done; its time follows it at once.
            if (look > 0)
                std::this_thread::sleep_for(2 * kIncomingApart);
            return;
        }
        std::this_thread::sleep_for(kIncomingApart);
    }
}

template <typename Read> auto lookingAgain(Read read)
{
    auto result = read();
    for (int look = 1; look < kLooks && result.isFileMissing(); ++look) {
        std::this_thread::sleep_for(kLookApart);
        result = read();
    }
    return result;
}

// A CR in a value or an entry would split it into two lines on the next read;
// so would an LF in a settings value, since the settings file also ends a line there.
Status refuseLineBreak(std::string_view text, std::string_view breaks = "\r")
{
    if (const std::size_t at = text.find_first_of(breaks); at != std::string_view::npos)
        return Error::Of(ErrorCode::LineBreak, {}, std::string(1, text[at]));
    return Ok();
}

// The settings file's lines: a Linux editor saves it with LF line ends.
LogLines settingsLines(std::string bytes)
{
    return LogLines(std::move(bytes), LogLines::LineEnds::CrLfOrCrOrLf);
}

// The line after the first line equal to markerBytes, if there is one.
std::optional<std::string> valueAfter(const LogLines& lines, std::string_view markerBytes)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == markerBytes)
            return i + 1 < lines.size() ? std::optional<std::string>(lines[i + 1]) : std::nullopt;
    }
    return std::nullopt;
}

// The value line (bytes) after the first line equal to marker.
Result<std::string> readSettingBytes(FileSystem& fs, const std::string& path,
                                     std::string_view marker)
{
    auto bytes = lookingAgain([&] { return fileio::ReadBoundedFile(fs, path, SettingsMaxBytes); });
    if (!bytes)
        return bytes.error();
    auto markerBytes = EncodeCp932(marker);
    if (!markerBytes)
        return markerBytes.error();
    if (auto value = valueAfter(settingsLines(std::move(bytes).value()), *markerBytes))
        return std::move(*value);
    return Error::Of(ErrorCode::MarkerMissing, path, std::string(marker));
}

// Decimal integer with spaces around it, by default in the 16-bit signed range.
bool parseNumber(std::string_view text, int& value, int least = -32768,
                 int most = LargestMemoNumber)
{
    auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    long long v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size())
        return false;
    if (v < least || v > most)
        return false;
    value = static_cast<int>(v);
    return true;
}

// The memo number name starts with as the store spells one (plain decimal
// digits, no leading zero, at most 32767), digits its length; 0 when none.
int leadingMemoNumber(std::string_view name, std::size_t& digits)
{
    digits = 0;
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9')
        ++digits;
    if (digits == 0 || digits > 5 || name[0] == '0')
        return 0;
    int number = 0;
    std::from_chars(name.data(), name.data() + digits, number);
    return number <= LargestMemoNumber ? number : 0;
}

constexpr std::string_view kTxt = ".txt";

int memoNumberOf(std::string_view name)
{
    std::size_t digits = 0;
    const int number = leadingMemoNumber(name, digits);
    return number > 0 && name.substr(digits) == kTxt ? number : 0;
}

// The memo number a name of the data folder holds on to: a memo file's
// ("42.txt", spelled as the store spells it), a Syncthing conflict copy of one
// ("42.sync-conflict-20261220-165741-XGYWUNU.txt"), or the temporary Syncthing
// is bringing one in ("~syncthing~42.txt.tmp" on Windows): it renames that over
// whatever took the name meanwhile. 0 for any other name.
int numberHeldBy(std::string_view name)
{
    if (const std::string_view inner = SyncEngineTemporaryOf(name); !inner.empty())
        return memoNumberOf(inner);
    std::size_t digits = 0;
    const int number = leadingMemoNumber(name, digits);
    const std::string_view rest = name.substr(digits);
    constexpr std::string_view conflict = names::ConflictMark;
    const bool memo = rest == kTxt;
    const bool copy = rest.size() > conflict.size() + kTxt.size() &&
                      rest.substr(0, conflict.size()) == conflict &&
                      rest.substr(rest.size() - kTxt.size()) == kTxt;
    return memo || copy ? number : 0;
}

// Which memo numbers the data folder's names hold on to, by number; none when
// there is no data folder yet.
Result<std::vector<bool>> takenNumbers(FileSystem& fs, const std::string& folder)
{
    std::vector<bool> taken(LargestMemoNumber + 1, false);
    std::vector<std::string> names;
    if (int e = fs.listFolder(folder, names); e == ENOENT)
        return taken;
    else if (e != 0)
        return Error::FromErrno(folder, e);
    for (const std::string& name : names) {
        if (const int number = numberHeldBy(name); number > 0)
            taken[static_cast<std::size_t>(number)] = true;
    }
    return taken;
}

std::string settingsPath(const MemoStore& s)
{
    return s.JoinAppPath(names::SettingsFile);
}

std::string workingMemoPath(const MemoStore& s)
{
    return s.JoinAppPath(names::WorkingMemo);
}

bool isRegularFile(FileSystem& fs, const std::string& path, off_t* size = nullptr)
{
    struct stat st;
    if (fs.stat(path, st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (size)
        *size = st.st_size;
    return true;
}

// A name from the list that may stand for a memo file: plain, and not the log
// itself, which shares the data folder with the memos.
bool isMemoFileName(std::string_view name)
{
    if (!IsPlainFileName(name))
        return false;
    constexpr std::string_view log = names::LogFile;
    if (name.size() != log.size())
        return true;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(name[i])) != log[i])
            return true;
    }
    return false;
}

// A temporary name of this program's for one of the files in a folder of its own.
bool isOwnTemporary(std::string_view name, bool dataFolder)
{
    if (!dataFolder)
        return fileio::IsTemporaryNameOf(name, names::SettingsFile) ||
               fileio::IsTemporaryNameOf(name, names::WorkingMemo);
    if (fileio::IsTemporaryNameOf(name, names::LogFile))
        return true;
    // A memo's: "." + digits + ".txt.tmp…".
    const std::size_t txt = name.find(".txt.tmp");
    if (txt == std::string_view::npos || txt < 2 || name[0] != '.')
        return false;
    const std::string_view digits = name.substr(1, txt - 1);
    for (char c : digits)
        if (c < '0' || c > '9')
            return false;
    return fileio::IsTemporaryNameOf(name, name.substr(1, txt + 3));
}

// The file of a list row that may be a memo's: a plain name, not the log's,
// naming a regular file (st gets its status).
// The bytes at each end of a memo its fingerprint takes.
constexpr std::size_t kFingerprintEdge = 4096;

void fillStamp(const struct stat& st, MemoStore::MemoStamp& stamp)
{
    stamp.size = static_cast<std::int64_t>(st.st_size);
    stamp.modifiedNs =
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.changedNs =
        static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    stamp.inode = static_cast<std::uint64_t>(st.st_ino);
    stamp.device = static_cast<std::uint64_t>(st.st_dev);
    stamp.links = static_cast<std::uint64_t>(st.st_nlink);
}

Status statMemoFile(FileSystem& fs, std::string_view fileName, const std::string& path,
                    struct stat& st)
{
    if (!isMemoFileName(fileName))
        return Error::Of(ErrorCode::NotPlainName, {}, std::string(fileName));
    if (int e = fs.stat(path, st))
        return Error::FromErrno(path, e);
    if (!S_ISREG(st.st_mode))
        return Error::Of(ErrorCode::NotRegularFile, path);
    return Ok();
}

// The line of lines holding bytes nearest to place (the place itself first),
// looked for from line from on and past those taken; lines.size() when none.
template <typename Lines>
std::size_t nearestLine(const Lines& lines, std::string_view bytes, std::size_t place,
                        std::size_t from, const std::vector<bool>* taken = nullptr)
{
    std::size_t best = lines.size();
    std::size_t bestDistance = SIZE_MAX;
    for (std::size_t i = from; i < lines.size(); ++i) {
        if ((taken && (*taken)[i]) || lines[i] != bytes)
            continue;
        const std::size_t distance = i > place ? i - place : place - i;
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// The log's lines without the given ones (each taken where its bytes stand
// at its place, or else nearest to it), every line ended by CR LF; false when
// the log holds none of them.
bool withoutLines(const LogLines& now, const std::vector<LogLineAt>& lines, std::string& out)
{
    std::vector<bool> removed(now.size(), false);
    bool any = false;
    for (const LogLineAt& line : lines) {
        if (const std::size_t at = nearestLine(now, line.bytes, line.place, 1, &removed);
            at < now.size()) {
            removed[at] = true;
            any = true;
        }
    }
    if (!any)
        return false;
    std::vector<std::string_view> kept;
    kept.reserve(now.size());
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (!removed[i])
            kept.push_back(now[i]);
    }
    out = CrLfText(kept);
    return true;
}

// Whether path is still the file that was read: the same file, size and times
// as when it was opened (seen), and the same bytes (read). The bytes catch a
// same-size write within one tick of a coarse clock; the status is looked at
// last, as close to the rename as can be.
bool isStillFileRead(FileSystem& fs, const std::string& path, const struct stat& seen,
                     const FileMark& read)
{
    auto same = [&](const struct stat& st) {
        return st.st_dev == seen.st_dev && st.st_ino == seen.st_ino && st.st_size == seen.st_size &&
               st.st_mtim.tv_sec == seen.st_mtim.tv_sec &&
               st.st_mtim.tv_nsec == seen.st_mtim.tv_nsec &&
               st.st_ctim.tv_sec == seen.st_ctim.tv_sec &&
               st.st_ctim.tv_nsec == seen.st_ctim.tv_nsec;
    };
    struct stat st;
    if (fs.stat(path, st) != 0 || !same(st))
        return false;
    auto bytes = fileio::ReadWholeFile(fs, path);
    if (!bytes || !(FileMark::Of(*bytes) == read))
        return false;
    return fs.stat(path, st) == 0 && same(st);
}

} // namespace

bool IsPlainFileName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool IsMemoFileName(std::string_view name)
{
    return isMemoFileName(name);
}

std::string_view SyncEngineTemporaryOf(std::string_view name)
{
    constexpr std::string_view tmp = kEngineTemporaryEnd;
    for (std::string_view prefix : kEngineTemporaryPrefixes)
        if (name.size() > prefix.size() + tmp.size() && name.substr(0, prefix.size()) == prefix &&
            name.substr(name.size() - tmp.size()) == tmp)
            return name.substr(prefix.size(), name.size() - prefix.size() - tmp.size());
    return {};
}

int MemoNumberOf(std::string_view name)
{
    return memoNumberOf(name);
}

bool ParseSettingNumber(std::string_view text, int& value, int least, int most)
{
    return parseNumber(text, value, least, most);
}

MemoStore::MemoStore(std::string programFolder, PathStyle style, FileSystem& fs)
    : DataFolderPath(patapata::JoinAppPath(programFolder, names::DataFolder, style)),
      LogPath(patapata::JoinAppPath(
          programFolder, std::string(names::DataFolder) + "\\" + std::string(names::LogFile),
          style)),
      m_folder(std::move(programFolder)), m_style(style), m_fs(&fs)
{}

std::string MemoStore::JoinAppPath(std::string_view name) const
{
    return patapata::JoinAppPath(m_folder, name, m_style);
}

Status MemoStore::RemoveLeftoverTemporaries()
{
    Status first;
    for (const bool dataFolder : {false, true}) {
        const std::string folder = dataFolder ? DataFolderPath : m_folder;
        std::vector<std::string> found;
        if (m_fs->listFolder(folder, found) != 0)
            continue; // no data folder yet: nothing left in it
        for (const std::string& name : found) {
            if (!isOwnTemporary(name, dataFolder))
                continue;
            const std::string path = patapata::JoinAppPath(folder, name, m_style);
            struct stat st;
            if (m_fs->lstat(path, st) != 0 || !S_ISREG(st.st_mode))
                continue;
            if (int e = m_fs->unlink(path); e != 0 && first)
                first = Error::FromErrno(path, e);
        }
    }
    return first;
}

// --- Settings file ----------------------------------------------------------

Result<std::string> MemoStore::ReadSetting(Setting setting) const
{
    auto value = readSettingBytes(*m_fs, settingsPath(*this), SettingMarker(setting));
    if (!value)
        return value.error();
    return DecodeCp932(*value);
}

Result<Written> MemoStore::WriteDefaultSettings()
{
    auto title = EncodeCp932("ぱたぱたノート");
    if (!title)
        return title.error();
    const std::pair<Setting, std::string_view> defaults[] = {
        {Setting::Editor, "NOTEPAD.EXE"}, {Setting::Number, "1"}, {Setting::Title, *title}};
    std::string text;
    for (const auto& [setting, value] : defaults) {
        text += SettingMarker(setting);
        text += kCrLf;
        text += value;
        text += kCrLf;
    }
    // Never over a file: one another program put there since the last look holds what counts.
    return fileio::WriteNewFile(*m_fs, settingsPath(*this), text);
}

namespace {

// A settings value as the file holds it, or why it cannot be written.
Result<std::string> encodeSettingValue(std::string_view value)
{
    // Such a value would stand as a second marker line, and the next rewrite of
    // that marker would replace the line after it instead.
    for (Setting setting : AllSettings) {
        if (value == SettingMarker(setting))
            return Error::Of(ErrorCode::ValueIsMarker, {}, std::string(value));
    }
    if (Status s = refuseLineBreak(value, "\r\n"); !s)
        return s.error();
    return EncodeCp932(value);
}

// The lines of bytes with the line after each marker line replaced by value,
// every line ended by CR LF.
std::string replaceValue(std::string bytes, std::string_view markerBytes,
                         std::string_view valueBytes)
{
    std::string out;
    out.reserve(bytes.size() + valueBytes.size() + 16);
    bool replaceNext = false;
    for (std::string_view line : settingsLines(std::move(bytes))) {
        if (replaceNext) {
            out += valueBytes;
            replaceNext = false;
        } else {
            out += line;
        }
        out += kCrLf;
        // Tested after the flag, so the marker line itself is always kept.
        if (line == markerBytes)
            replaceNext = true;
    }
    return out;
}

} // namespace

Status MemoStore::CheckSettingValue(std::string_view value)
{
    if (auto bytes = encodeSettingValue(value); !bytes)
        return bytes.error();
    return Ok();
}

Result<Written> MemoStore::ReplaceSetting(Setting setting, std::string_view value)
{
    return ReplaceSettings({{setting, value}});
}

Result<Written> MemoStore::ReplaceSettings(std::initializer_list<SettingValue> values)
{
    std::vector<std::pair<std::string, std::string>> encoded; // marker, value
    for (const SettingValue& v : values) {
        auto valueBytes = encodeSettingValue(v.value);
        if (!valueBytes)
            return valueBytes.error();
        auto markerBytes = EncodeCp932(SettingMarker(v.setting));
        if (!markerBytes)
            return markerBytes.error();
        encoded.emplace_back(*markerBytes, *valueBytes);
    }
    const std::string path = settingsPath(*this);
    waitForIncomingSettings();
    auto bytes =
        lookingAgain([&] { return fileio::ReadBoundedFile(*m_fs, path, SettingsMaxBytes); });
    if (!bytes)
        return bytes.error();
    // Each value as its own rewrite would make it, but one file written.
    std::string out = std::move(bytes).value();
    for (const auto& [marker, value] : encoded)
        out = replaceValue(std::move(out), marker, value);
    return fileio::WriteFileAtomic(*m_fs, path, out);
}

Result<std::string> MemoStore::ReadSettingsBytes() const
{
    const std::string path = settingsPath(*this);
    return lookingAgain([&] { return fileio::ReadBoundedFile(*m_fs, path, SettingsMaxBytes); });
}

std::optional<std::string> MemoStore::SettingValueIn(std::string bytes, Setting setting)
{
    auto markerBytes = EncodeCp932(SettingMarker(setting));
    if (!markerBytes)
        return std::nullopt;
    return valueAfter(settingsLines(std::move(bytes)), *markerBytes);
}

Result<Written>
MemoStore::ReplaceSettingBytes(const std::vector<std::pair<Setting, std::string>>& values,
                               std::string_view asRead)
{
    std::string out(asRead);
    for (const auto& [setting, valueBytes] : values) {
        if (Status s = refuseLineBreak(valueBytes, "\r\n"); !s)
            return s.error();
        auto markerBytes = EncodeCp932(SettingMarker(setting));
        if (!markerBytes)
            return markerBytes.error();
        out = replaceValue(std::move(out), *markerBytes, valueBytes);
    }
    const std::string path = settingsPath(*this);
    waitForIncomingSettings();
    // Another machine's save may have come in since the caller read the file.
    auto stillAsRead = [&] {
        auto now = fileio::ReadBoundedFile(*m_fs, path, SettingsMaxBytes);
        return now.ok() && *now == asRead;
    };
    return fileio::WriteFileAtomic(*m_fs, path, out, stillAsRead);
}

Status MemoStore::TakeNextMemoNumber()
{
    auto value = readSettingBytes(*m_fs, settingsPath(*this), SettingMarker(Setting::Number));
    if (!value)
        return value.error();
    int number = 0;
    if (!parseNumber(*value, number))
        return Error::Of(ErrorCode::NotANumber, settingsPath(*this), DecodeCp932(*value));
    if (number >= LargestMemoNumber)
        return Error::Of(ErrorCode::NumberAtLimit, settingsPath(*this), DecodeCp932(*value));
    // A name already in use, or a sync engine's conflict copy of one, is
    // skipped: its number came from another machine or another program.
    const Result<std::vector<bool>> taken = takenNumbers(*m_fs, DataFolderPath);
    if (!taken)
        return taken.error();
    int next = number + 1;
    while (next > 0 && next <= LargestMemoNumber && (*taken)[static_cast<std::size_t>(next)])
        ++next;
    if (next > LargestMemoNumber) {
        // The numbers skipped are in use all the same: "[NUMBER]" moves past them.
        if (auto written = ReplaceSetting(Setting::Number, std::to_string(LargestMemoNumber));
            !written)
            return written.error();
        return Error::Of(ErrorCode::NumberAtLimit, settingsPath(*this), DecodeCp932(*value));
    }
    const std::string text = std::to_string(next);
    // Written back first, so a number once taken is never handed out again.
    if (auto written = ReplaceSetting(Setting::Number, text); !written)
        return written.error();
    NewMemoNumber = next;
    NewMemoFileName = text + ".txt";
    NewMemoPath = MemoFilePath(NewMemoFileName);
    return Ok();
}

// --- Memo log -----------------------------------------------------------------

const std::string& MemoStore::LogHeaderBytes()
{
    // "作成日" TAB "タイトル" TAB "フアイル名" in CP932.
    static const std::string header = "\x8D\xEC\x90\xAC\x93\xFA\t"
                                      "\x83\x5E\x83\x43\x83\x67\x83\x8B\t"
                                      "\x83\x74\x83\x41\x83\x43\x83\x8B\x96\xBC";
    return header;
}

Result<Written> MemoStore::PrepareDataFolder()
{
    if (int e = m_fs->mkdir(DataFolderPath, 0777)) {
        // The usual case on every start after the first; a file of that name
        // is no data folder.
        if (e != EEXIST)
            return Error::FromErrno(DataFolderPath, e).at(Step::MakeDataFolder);
        struct stat st;
        // A link to nowhere, say: what the name stands for cannot be told.
        if (int statError = m_fs->stat(DataFolderPath, st))
            return Error::FromErrno(DataFolderPath, statError).at(Step::ExamineDataFolder);
        if (S_ISDIR(st.st_mode))
            return Written::Synced();
        return Error::FromErrno(DataFolderPath, ENOTDIR).at(Step::MakeDataFolder);
    }
    // A folder made whose sync failed is made, as a file is (some network and
    // FUSE file systems refuse to sync folders): its log is written all the same.
    const Status synced = fileio::SyncFolder(*m_fs, fileio::FolderOf(DataFolderPath));
    auto log = fileio::WriteNewFile(*m_fs, LogPath, LogHeaderBytes() + std::string(kCrLf));
    // A log another program put in the new folder meanwhile is the log, read as found.
    if (!log && log.error().isFileExists())
        log = Written::Synced();
    if (log && !synced)
        return Written::Unconfirmed(synced.error());
    if (log)
        return log;
    // Without its log an existing folder would never get one at a later start;
    // removed (when still empty) the next start tries again.
    (void)m_fs->rmdir(DataFolderPath);
    return log.error().at(Step::MakeLog);
}

void MemoStore::waitForIncomingLog() const
{
    waitForIncoming(
        *m_fs, [this](std::string_view name) { return MemoFilePath(name); }, names::LogFile);
}

void MemoStore::waitForIncomingSettings() const
{
    waitForIncoming(
        *m_fs, [this](std::string_view name) { return JoinAppPath(name); }, names::SettingsFile);
}

Result<LogLines> MemoStore::ReadLogLines()
{
    FileMark read;
    auto lines = lookingAgain([&] { return fileio::ReadFileLines(*m_fs, LogPath, &read); });
    if (!lines)
        return lines;
    KnownLog = std::move(read);
    if (lines->empty())
        return Error::Of(ErrorCode::EmptyFile, LogPath);
    return lines;
}

Result<Written> MemoStore::AppendLogEntry(std::string_view entryBytes)
{
    if (Status s = refuseLineBreak(entryBytes); !s)
        return s.error();
    std::string line(entryBytes);
    line += kCrLf;
    // Without the header the first entry would stand in row 0, where every
    // command takes it for the header: a missing or empty log gets it first.
    auto writeHeaded = [&](auto write) {
        const std::string whole = LogHeaderBytes() + std::string(kCrLf) + line;
        WrittenLog = FileMark::Of(whole);
        Result<Written> written = write(*m_fs, LogPath, whole);
        if (written)
            KnownLog = FileMark::Of(whole);
        return written;
    };
    auto replace = [](FileSystem& fs, const std::string& path, std::string_view bytes) {
        return fileio::WriteFileAtomic(fs, path, bytes);
    };
    off_t size = 0;
    if (isRegularFile(*m_fs, LogPath, &size) && size == 0)
        return writeHeaded(replace);
    std::string appended;
    waitForIncomingLog();
    // A fresh log in place of one being replaced would drop every line it holds.
    Status s = lookingAgain([&] {
        appended.clear();
        return fileio::AppendToFile(*m_fs, LogPath, line, &appended, &WrittenLog);
    });
    if (s) {
        KnownLog.append(appended);
        return Written::Synced();
    }
    if (!s.isFileMissing())
        return s.error();
    // Still no log: a fresh one, never over one another program put there since
    // the last look, which is appended to as if found at once.
    Result<Written> fresh = writeHeaded(fileio::WriteNewFile);
    if (fresh || !fresh.error().isFileExists())
        return fresh;
    appended.clear();
    if (s = fileio::AppendToFile(*m_fs, LogPath, line, &appended, &WrittenLog); !s)
        return s.error();
    KnownLog.append(appended);
    return Written::Synced();
}

Result<bool> MemoStore::LogIsAsKnown() const
{
    if (!KnownLog.known)
        return false;
    struct stat st;
    if (int e = m_fs->stat(LogPath, st))
        return Error::FromErrno(LogPath, e);
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != KnownLog.size)
        return false;
    auto bytes = fileio::ReadWholeFile(*m_fs, LogPath);
    if (!bytes)
        return bytes.error();
    return FileMark::Of(*bytes) == KnownLog;
}

Result<Written> MemoStore::InsertLogLines(const std::vector<LogLineAfter>& lines)
{
    // Read right before the rewrite: what another program added stays.
    auto insert = [&](const LogLines& current, std::string& out) {
        std::vector<std::string_view> now(current.begin(), current.end());
        now.reserve(now.size() + lines.size());
        for (const LogLineAfter& line : lines) {
            const std::size_t best = nearestLine(now, line.previous, line.previousPlace, 0);
            // Already back in its place (a log that could not be rewritten at the delete).
            if (best + 1 < now.size() && now[best + 1] == line.bytes)
                continue;
            now.insert(best < now.size() ? now.begin() + static_cast<std::ptrdiff_t>(best) + 1
                                         : now.end(),
                       line.bytes);
        }
        out = CrLfText(now);
        return true;
    };
    return changeLog(insert, nullptr, true);
}

Result<Written> MemoStore::RewriteLog(std::string_view listTextBytes)
{
    std::string out;
    out.reserve(listTextBytes.size() + listTextBytes.size() / 16 + 2);
    std::size_t start = 0;
    for (;;) {
        std::size_t cr = listTextBytes.find('\r', start);
        if (cr == std::string_view::npos) {
            out.append(listTextBytes.substr(start));
            break;
        }
        out.append(listTextBytes.substr(start, cr - start));
        out += kCrLf;
        start = cr + 1;
    }
    out += kCrLf;
    WrittenLog = FileMark::Of(out);
    waitForIncomingLog();
    auto written = fileio::WriteFileAtomic(*m_fs, LogPath, out);
    if (written)
        KnownLog = FileMark::Of(out);
    return written;
}

Result<Written> MemoStore::RemoveLogLines(const std::vector<LogLineAt>& lines,
                                          bool* changedMeanwhile)
{
    // None of them in the log any more: it already says what is wanted.
    return changeLog(
        [&](const LogLines& now, std::string& out) { return withoutLines(now, lines, out); },
        changedMeanwhile, false);
}

Result<Written> MemoStore::ChangeLog(const LogChange& change, bool* changedMeanwhile)
{
    return changeLog(change, changedMeanwhile, false);
}

Result<Written> MemoStore::changeLog(const LogChange& change, bool* changedMeanwhile,
                                     bool headerWhenMissing)
{
    for (int attempt = 0; attempt < kRewriteTries; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(kLookApart);
        // Read right before the rewrite: what another program added since the
        // list was read stays.
        waitForIncomingLog();
        FileMark read;
        struct stat seen;
        auto current =
            lookingAgain([&] { return fileio::ReadFileLines(*m_fs, LogPath, &read, &seen); });
        const bool missing = !current && current.isFileMissing() && headerWhenMissing;
        if (!current && !missing)
            return current.error();
        if (changedMeanwhile)
            *changedMeanwhile = missing || !KnownLog.known || !(read == KnownLog);
        const LogLines now =
            missing ? LogLines(LogHeaderBytes() + std::string(kCrLf)) : std::move(current).value();
        std::string out;
        if (!change(now, out))
            return Written::Synced();
        WrittenLog = FileMark::Of(out);
        // A line another program writes between this read and the rename would
        // be lost: the log is looked at again right before it, and read again
        // when it is not the file read. A log that was missing is written only
        // where none has come since.
        auto written = missing ? fileio::WriteNewFile(*m_fs, LogPath, out)
                               : fileio::WriteFileAtomic(*m_fs, LogPath, out, [&] {
                                     return isStillFileRead(*m_fs, LogPath, seen, read);
                                 });
        if (written)
            KnownLog = FileMark::Of(out);
        if (written || !(written.error().is(ErrorCode::FileChanged) ||
                         (missing && written.error().isFileExists())))
            return written;
    }
    return Error::Of(ErrorCode::FileChanged, LogPath);
}

// --- Working memo and memo files --------------------------------------------------

bool MemoStore::WorkingMemoExists() const
{
    return isRegularFile(*m_fs, workingMemoPath(*this));
}

Result<Written> MemoStore::ResetWorkingMemo()
{
    const std::string target = workingMemoPath(*this);
    // Chunk by chunk, as a memo is stored: a template of any size is copied.
    // A copy in place whose folder sync failed is a copy all the same.
    if (auto copied = fileio::CopyFileAtomic(*m_fs, JoinAppPath(names::Template), target))
        return copied;
    // A missing template or a failed copy gives two empty lines.
    return fileio::WriteFileAtomic(*m_fs, target, "\r\n\r\n");
}

Result<std::string> MemoStore::ReadWorkingTitle() const
{
    // The title is the first line: the head of the memo is enough.
    constexpr std::size_t kTitleBytes = 64 * 1024;
    const std::string path = workingMemoPath(*this);
    auto bytes = fileio::ReadFileHead(*m_fs, path, kTitleBytes);
    if (!bytes)
        return bytes.error();
    if (bytes->empty())
        return Error::Of(ErrorCode::EmptyFile, path);
    std::string_view all = *bytes;
    const std::size_t end = all.find_first_of("\r\n");
    const bool cutOff = end == std::string_view::npos && all.size() == kTitleBytes;
    return DecodeMemoText(all.substr(0, end), cutOff);
}

MemoStore::StoreOutcome MemoStore::StoreWorkingMemo(const std::string& targetPath,
                                                    std::string_view entryBytes)
{
    StoreOutcome outcome;
    const std::string working = workingMemoPath(*this);
    outcome.status =
        fileio::PublishCopy(*m_fs, working, targetPath, outcome.copied, &outcome.temporaryLeft);
    if (!outcome.status)
        outcome.status = outcome.status.error().at(Step::PublishMemo);
    if (!outcome.copied)
        return outcome;
    // Published, though perhaps not yet durable (only the folder sync failed):
    // it is listed all the same, or a second store would copy the same memo again.
    if (auto appended = AppendLogEntry(entryBytes); !appended) {
        // The line may be in the log after all: the copy it would name stays.
        if (appended.error().step == Step::CutBackAppend) {
            outcome.status = appended.error().at(Step::RecordMemoUnsure);
            return outcome;
        }
        // Undone: the memo is in the working memo alone, as before the store;
        // a memo another program put under the name meanwhile stays.
        outcome.status = appended.error().at(Step::RecordMemo);
        if (const int e = fileio::UnlinkCopyOf(*m_fs, targetPath, working); e == 0 || e == EEXIST)
            outcome.copied = false;
        return outcome;
    }
    outcome.listed = true;
    // Only now may the working memo go: the memo is in a listed file.
    if (int e = m_fs->unlink(working)) {
        outcome.remake = Error::FromErrno(working, e).at(Step::RemoveWorkingMemo);
        return outcome;
    }
    // Unconfirmed: remade, only its sync failed.
    outcome.remake = ResetWorkingMemo();
    if (!outcome.remake)
        outcome.remake = outcome.remake.error().at(Step::ResetWorkingMemo);
    return outcome;
}

std::string MemoStore::MemoFilePath(std::string_view fileName) const
{
    return JoinAppPath(std::string(names::DataFolder) + "\\") + std::string(fileName);
}

Status MemoStore::DeleteMemoFile(std::string_view fileName, const MoveAway& moveAway)
{
    const std::string path = MemoFilePath(fileName);
    struct stat st;
    if (Status s = statMemoFile(*m_fs, fileName, path, st); !s)
        return s;
    // Only a file that passed the checks above is handed over.
    if (moveAway && moveAway(path))
        return Ok();
    if (int e = m_fs->unlink(path))
        return Error::FromErrno(path, e);
    return Ok();
}

Result<Written> MemoStore::RestoreMemoFile(std::string_view fileName, const std::string& from)
{
    if (!isMemoFileName(fileName))
        return Error::Of(ErrorCode::NotPlainName, {}, std::string(fileName));
    struct stat st;
    if (int e = m_fs->lstat(from, st))
        return Error::FromErrno(from, e);
    if (!S_ISREG(st.st_mode))
        return Error::Of(ErrorCode::NotRegularFile, from);
    const std::string target = MemoFilePath(fileName);
    if (int e = fileio::RenameNoReplace(*m_fs, from, target))
        return Error::FromErrno(e == EEXIST ? target : from, e);
    if (Status synced = fileio::SyncFolder(*m_fs, DataFolderPath); !synced)
        return Written::Unconfirmed(synced.error());
    return Written::Synced();
}

Status MemoStore::MoveMemoFileOut(std::string_view fileName, const std::string& to)
{
    if (!isMemoFileName(fileName))
        return Error::Of(ErrorCode::NotPlainName, {}, std::string(fileName));
    if (int e = fileio::RenameNoReplace(*m_fs, MemoFilePath(fileName), to))
        return Error::FromErrno(to, e);
    return Ok();
}

bool MemoStore::MemoFileExists(std::string_view fileName) const
{
    return isMemoFileName(fileName) && isRegularFile(*m_fs, MemoFilePath(fileName));
}

Result<std::string> MemoStore::ReadMemoHead(std::string_view fileName, std::size_t maxBytes) const
{
    if (!isMemoFileName(fileName))
        return Error::Of(ErrorCode::NotPlainName, {}, std::string(fileName));
    return fileio::ReadFileHead(*m_fs, MemoFilePath(fileName), maxBytes);
}

Result<MemoStore::MemoStamp> MemoStore::StampMemoFile(std::string_view fileName) const
{
    if (!isMemoFileName(fileName))
        return Error::Of(ErrorCode::NotPlainName, {}, std::string(fileName));
    const std::string path = MemoFilePath(fileName);
    // The name itself first: one call for a plain file, as stat would be, and
    // a symbolic link is told apart (a watch of the folder cannot see its target).
    struct stat st;
    if (int e = m_fs->lstat(path, st))
        return Error::FromErrno(path, e);
    MemoStamp stamp;
    if (S_ISLNK(st.st_mode)) {
        stamp.symbolicLink = true;
        if (int e = m_fs->stat(path, st))
            return Error::FromErrno(path, e);
    }
    if (!S_ISREG(st.st_mode))
        return Error::Of(ErrorCode::NotRegularFile, path);
    fillStamp(st, stamp);
    return stamp;
}

std::uint64_t MemoStore::FingerprintMemoBytes(std::string_view bytes)
{
    return fileio::FingerprintBytes(bytes, kFingerprintEdge);
}

Result<MemoStore::StampedHead>
MemoStore::ReadStampedMemoHead(std::string_view fileName, std::size_t maxBytes, bool print) const
{
    if (!isMemoFileName(fileName))
        return Error::Of(ErrorCode::NotPlainName, {}, std::string(fileName));
    struct stat st;
    Result<std::string> bytes =
        fileio::ReadFileHeadWithStat(*m_fs, MemoFilePath(fileName), maxBytes, true, st);
    if (!bytes)
        return bytes.error();
    StampedHead head;
    head.bytes = std::move(bytes).value();
    fillStamp(st, head.stamp);
    head.whole = static_cast<std::int64_t>(head.bytes.size()) == head.stamp.size;
    if (head.whole && print)
        head.print = FingerprintMemoBytes(head.bytes);
    return head;
}

Result<std::uint64_t> MemoStore::FingerprintMemoFile(std::string_view fileName) const
{
    if (!isMemoFileName(fileName))
        return Error::Of(ErrorCode::NotPlainName, {}, std::string(fileName));
    return fileio::FingerprintFile(*m_fs, MemoFilePath(fileName), kFingerprintEdge);
}

} // namespace patapata
