#include "store/settings/SettingsFile.h"

#include "store/engine/SyncEngine.h"
#include "store/log/LineEnds.h"
#include "store/log/LogLines.h"
#include "store/os/FileIo.h"
#include "store/text/TextCodec.h"

#include <algorithm>
#include <cerrno>
#include <charconv>

namespace patapata {

namespace {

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
    auto bytes = LookingAgain([&] { return fileio::ReadBoundedFile(fs, path, SettingsMaxBytes); });
    if (!bytes)
        return bytes.error();
    auto markerBytes = EncodeCp932(marker);
    if (!markerBytes)
        return markerBytes.error();
    if (auto value = valueAfter(settingsLines(std::move(bytes).value()), *markerBytes))
        return std::move(*value);
    return Error::Of(ErrorCode::MarkerMissing, path, std::string(marker));
}

// A settings value as the file holds it, or why it cannot be written.
Result<std::string> encodeSettingValue(std::string_view value)
{
    // Such a value would stand as a second marker line, and the next rewrite of
    // that marker would replace the line after it instead.
    for (Setting setting : AllSettings) {
        if (value == SettingMarker(setting))
            return Error::Of(ErrorCode::ValueIsMarker, {}, std::string(value));
    }
    if (Status s = RefuseLineBreak(value, "\r\n"); !s)
        return s.error();
    return EncodeCp932(value);
}

// The lines of bytes with the line after each marker line replaced by value,
// every line ended by CR LF.
std::string replaceValue(std::string bytes, std::string_view markerBytes,
                         std::string_view valueBytes)
{
    const LogLines lines = settingsLines(std::move(bytes));
    std::vector<std::string_view> out(lines.begin(), lines.end());
    // The marker line itself is always kept, even one after a marker.
    for (std::size_t i = 0; i + 1 < out.size(); ++i)
        if (lines[i] == markerBytes)
            out[i + 1] = valueBytes;
    return CrLfText(out);
}

// Which memo numbers the data folder's names hold on to, by number; none when
// there is no data folder yet.
Result<std::vector<bool>> takenNumbers(FileSystem& fs, const std::string& folder, PathStyle style)
{
    std::vector<bool> taken(LargestMemoNumber + 1, false);
    std::vector<std::string> names;
    if (int e = fs.listFolder(folder, names); e == ENOENT)
        return taken;
    else if (e != 0)
        return Error::FromErrno(folder, e);
    for (const std::string& name : names) {
        if (const int number = MemoNumberInUseBy(name);
            number > 0 && (SyncEngineTemporaryOf(name).empty() ||
                           SyncEngineTemporaryHoldsNumber(fs, JoinAppPath(folder, name, style))))
            taken[static_cast<std::size_t>(number)] = true;
    }
    return taken;
}

} // namespace

bool ParseSettingNumber(std::string_view text, int& value, int least, int most)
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

SettingsFile::SettingsFile(FileSystem& fs, const std::string& programFolder, PathStyle style)
    : m_fs(fs), m_folder(programFolder), m_style(style),
      m_path(JoinAppPath(programFolder, names::SettingsFile, style))
{}

void SettingsFile::waitForIncomingSettings() const
{
    WaitForIncoming(m_fs, m_folder, names::SettingsFile, m_style);
}

Result<std::string> SettingsFile::ReadSetting(Setting setting) const
{
    auto value = readSettingBytes(m_fs, m_path, SettingMarker(setting));
    if (!value)
        return value.error();
    return DecodeCp932(*value);
}

Result<Written> SettingsFile::WriteDefaultSettings() const
{
    auto title = EncodeCp932("ぱたぱたノート");
    if (!title)
        return title.error();
    const std::pair<Setting, std::string_view> defaults[] = {
        {Setting::Editor, "NOTEPAD.EXE"}, {Setting::Number, "1"}, {Setting::Title, *title}};
    std::vector<std::string_view> lines;
    for (const auto& [setting, value] : defaults) {
        lines.push_back(SettingMarker(setting));
        lines.push_back(value);
    }
    // Never over a file: one another program put there since the last look holds what counts.
    return fileio::WriteNewFile(m_fs, m_path, CrLfText(lines));
}

Status SettingsFile::CheckSettingValue(std::string_view value)
{
    if (auto bytes = encodeSettingValue(value); !bytes)
        return bytes.error();
    return Ok();
}

Result<Written> SettingsFile::ReplaceSettings(std::initializer_list<SettingValue> values) const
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
    waitForIncomingSettings();
    auto bytes = ReadSettingsBytes();
    if (!bytes)
        return bytes.error();
    // Each value as its own rewrite would make it, but one file written.
    std::string out = std::move(bytes).value();
    for (const auto& [marker, value] : encoded)
        out = replaceValue(std::move(out), marker, value);
    return fileio::WriteFileAtomic(m_fs, m_path, out);
}

Result<std::string> SettingsFile::ReadSettingsBytes() const
{
    return LookingAgain([&] { return fileio::ReadBoundedFile(m_fs, m_path, SettingsMaxBytes); });
}

std::optional<std::string> SettingsFile::SettingValueIn(std::string bytes, Setting setting)
{
    auto markerBytes = EncodeCp932(SettingMarker(setting));
    if (!markerBytes)
        return std::nullopt;
    return valueAfter(settingsLines(std::move(bytes)), *markerBytes);
}

Result<Written>
SettingsFile::ReplaceSettingBytes(const std::vector<std::pair<Setting, std::string>>& values,
                                  std::string_view asRead) const
{
    std::string out(asRead);
    for (const auto& [setting, valueBytes] : values) {
        if (Status s = RefuseLineBreak(valueBytes, "\r\n"); !s)
            return s.error();
        auto markerBytes = EncodeCp932(SettingMarker(setting));
        if (!markerBytes)
            return markerBytes.error();
        out = replaceValue(std::move(out), *markerBytes, valueBytes);
    }
    waitForIncomingSettings();
    // Another machine's save may have come in since the caller read the file.
    auto stillAsRead = [&] {
        auto now = fileio::ReadBoundedFile(m_fs, m_path, SettingsMaxBytes);
        return now.ok() && *now == asRead;
    };
    return fileio::WriteFileAtomic(m_fs, m_path, out, stillAsRead);
}

Result<int> SettingsFile::TakeNextMemoNumber(const std::string& dataFolder, int takenUpTo) const
{
    auto value = readSettingBytes(m_fs, m_path, SettingMarker(Setting::Number));
    if (!value)
        return value.error();
    int number = 0;
    if (!ParseSettingNumber(*value, number))
        return Error::Of(ErrorCode::NotANumber, m_path, DecodeCp932(*value));
    // Numbers another machine's records name, whose files may be still to come.
    if (takenUpTo > 0 && takenUpTo > number)
        number = std::min(takenUpTo, LargestMemoNumber);
    if (number >= LargestMemoNumber)
        return Error::Of(ErrorCode::NumberAtLimit, m_path, DecodeCp932(*value));
    // A name already in use, or a sync engine's conflict copy of one, is
    // skipped: its number came from another machine or another program.
    const Result<std::vector<bool>> taken = takenNumbers(m_fs, dataFolder, m_style);
    if (!taken)
        return taken.error();
    int next = number + 1;
    while (next > 0 && next <= LargestMemoNumber && (*taken)[static_cast<std::size_t>(next)])
        ++next;
    if (next > LargestMemoNumber) {
        // The numbers skipped are in use all the same: "[NUMBER]" moves past them.
        if (auto written = ReplaceSettings({{Setting::Number, std::to_string(LargestMemoNumber)}});
            !written)
            return written.error();
        return Error::Of(ErrorCode::NumberAtLimit, m_path, DecodeCp932(*value));
    }
    // Written back first, so a number once taken is never handed out again.
    if (auto written = ReplaceSettings({{Setting::Number, std::to_string(next)}}); !written)
        return written.error();
    return next;
}

} // namespace patapata
