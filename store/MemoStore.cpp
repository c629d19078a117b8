#include "store/MemoStore.h"

#include "store/os/FileIo.h"

#include <sys/stat.h>

// The facade: each operation is its room's (settings/, log/, memos/, engine/).
namespace patapata {

namespace {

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

} // namespace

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
    return settings().ReadSetting(setting);
}

Result<Written> MemoStore::WriteDefaultSettings()
{
    return settings().WriteDefaultSettings();
}

Status MemoStore::CheckSettingValue(std::string_view value)
{
    return SettingsFile::CheckSettingValue(value);
}

Result<Written> MemoStore::ReplaceSetting(Setting setting, std::string_view value)
{
    return ReplaceSettings({{setting, value}});
}

Result<Written> MemoStore::ReplaceSettings(std::initializer_list<SettingValue> values)
{
    return settings().ReplaceSettings(values);
}

Result<std::string> MemoStore::ReadSettingsBytes() const
{
    return settings().ReadSettingsBytes();
}

std::optional<std::string> MemoStore::SettingValueIn(std::string bytes, Setting setting)
{
    return SettingsFile::SettingValueIn(std::move(bytes), setting);
}

Result<Written>
MemoStore::ReplaceSettingBytes(const std::vector<std::pair<Setting, std::string>>& values,
                               std::string_view asRead)
{
    return settings().ReplaceSettingBytes(values, asRead);
}

Status MemoStore::TakeNextMemoNumber(int takenUpTo)
{
    const Result<int> next = settings().TakeNextMemoNumber(DataFolderPath, takenUpTo);
    if (!next)
        return next.error();
    NewMemoNumber = *next;
    NewMemoFileName = std::to_string(*next) + ".txt";
    NewMemoPath = MemoFilePath(NewMemoFileName);
    return Ok();
}

// --- Memo log -----------------------------------------------------------------

const std::string& MemoStore::LogHeaderBytes()
{
    return MemoLog::LogHeaderBytes();
}

Result<Written> MemoStore::PrepareDataFolder()
{
    return log().PrepareDataFolder();
}

void MemoStore::WaitForIncomingLog() const
{
    MemoLog::WaitForIncomingLog(*m_fs, DataFolderPath, m_style);
}

Result<LogLines> MemoStore::ReadLogLines()
{
    return log().ReadLogLines();
}

Result<Written> MemoStore::AppendLogEntry(std::string_view entryBytes)
{
    return log().AppendLogEntry(entryBytes);
}

Result<bool> MemoStore::LogIsAsKnown() const
{
    return MemoLog::LogIsAsKnown(*m_fs, LogPath, KnownLog);
}

Result<Written> MemoStore::InsertLogLines(const std::vector<LogLineAfter>& lines)
{
    return log().InsertLogLines(lines);
}

Result<Written> MemoStore::RewriteLog(std::string_view listTextBytes)
{
    return log().RewriteLog(listTextBytes);
}

Result<Written> MemoStore::RemoveLogLines(const std::vector<LogLineAt>& lines,
                                          bool* changedMeanwhile)
{
    return log().RemoveLogLines(lines, changedMeanwhile);
}

Result<Written> MemoStore::ChangeLog(const LogChange& change, bool* changedMeanwhile)
{
    return log().ChangeLog(change, changedMeanwhile);
}

Result<Written> MemoStore::ChangeOrMakeLog(const LogChange& change)
{
    return log().ChangeOrMakeLog(change);
}

Result<std::string> MemoStore::ReadLogBytes() const
{
    return MemoLog::ReadLogBytes(*m_fs, LogPath);
}

// --- Working memo and memo files --------------------------------------------------

WorkingMemo MemoStore::workingMemo() const
{
    return WorkingMemo(*m_fs, JoinAppPath(names::WorkingMemo), JoinAppPath(names::Template));
}

bool MemoStore::WorkingMemoExists() const
{
    return workingMemo().WorkingMemoExists();
}

Result<Written> MemoStore::ResetWorkingMemo()
{
    return workingMemo().ResetWorkingMemo();
}

Result<std::string> MemoStore::ReadWorkingTitle() const
{
    return workingMemo().ReadWorkingTitle();
}

MemoStore::StoreOutcome MemoStore::StoreWorkingMemo(const std::string& targetPath,
                                                    std::string_view entryBytes)
{
    return workingMemo().StoreWorkingMemo(
        targetPath, entryBytes, [this](std::string_view entry) { return AppendLogEntry(entry); });
}

std::string MemoStore::MemoFilePath(std::string_view fileName) const
{
    return memos().MemoFilePath(fileName);
}

Status MemoStore::DeleteMemoFile(std::string_view fileName, const MoveAway& moveAway)
{
    return memos().DeleteMemoFile(fileName, moveAway);
}

Result<Written> MemoStore::RestoreMemoFile(std::string_view fileName, const std::string& from)
{
    return memos().RestoreMemoFile(fileName, from);
}

Status MemoStore::MoveMemoFileOut(std::string_view fileName, const std::string& to)
{
    return memos().MoveMemoFileOut(fileName, to);
}

bool MemoStore::MemoFileExists(std::string_view fileName) const
{
    return memos().MemoFileExists(fileName);
}

Result<std::string> MemoStore::ReadMemoHead(std::string_view fileName, std::size_t maxBytes) const
{
    return memos().ReadMemoHead(fileName, maxBytes);
}

Result<MemoStore::MemoStamp> MemoStore::StampMemoFile(std::string_view fileName) const
{
    return memos().StampMemoFile(fileName);
}

std::uint64_t MemoStore::FingerprintMemoBytes(std::string_view bytes)
{
    return MemoFiles::FingerprintMemoBytes(bytes);
}

Result<MemoStore::StampedHead>
MemoStore::ReadStampedMemoHead(std::string_view fileName, std::size_t maxBytes, bool print) const
{
    return memos().ReadStampedMemoHead(fileName, maxBytes, print);
}

Result<std::uint64_t> MemoStore::FingerprintFileAt(const std::string& path) const
{
    return memos().FingerprintFileAt(path);
}

Result<std::uint64_t> MemoStore::FingerprintMemoFile(std::string_view fileName) const
{
    return memos().FingerprintMemoFile(fileName);
}

} // namespace patapata
