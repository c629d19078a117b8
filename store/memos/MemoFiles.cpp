#include "store/memos/MemoFiles.h"

#include "store/Names.h"
#include "store/engine/SyncEngine.h"
#include "store/os/FileIo.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <sys/stat.h>

namespace patapata {

namespace {

constexpr std::string_view kTxt = ".txt";

// The bytes at each end of a memo its fingerprint takes.
constexpr std::size_t kFingerprintEdge = 4096;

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

void fillStamp(const struct stat& st, MemoStamp& stamp)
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

// The file of a list row that may be a memo's: a plain name, not the log's,
// naming a regular file (st gets its status).
Status statMemoFile(FileSystem& fs, std::string_view fileName, const std::string& path,
                    struct stat& st)
{
    if (!IsMemoFileName(fileName))
        return Error::Of(ErrorCode::NotPlainName, {}, std::string(fileName));
    if (int e = fs.stat(path, st))
        return Error::FromErrno(path, e);
    if (!S_ISREG(st.st_mode))
        return Error::Of(ErrorCode::NotRegularFile, path);
    return Ok();
}

Error notPlain(std::string_view fileName)
{
    return Error::Of(ErrorCode::NotPlainName, {}, std::string(fileName));
}

} // namespace

bool IsPlainFileName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool IsMemoFileName(std::string_view name)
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

int MemoNumberOf(std::string_view name)
{
    std::size_t digits = 0;
    const int number = leadingMemoNumber(name, digits);
    return number > 0 && name.substr(digits) == kTxt ? number : 0;
}

int MemoNumberInUseBy(std::string_view name)
{
    if (const std::string_view inner = SyncEngineTemporaryOf(name); !inner.empty())
        return MemoNumberOf(inner);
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

bool IsRegularFile(FileSystem& fs, const std::string& path, off_t* size)
{
    struct stat st;
    if (fs.stat(path, st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (size)
        *size = st.st_size;
    return true;
}

std::string MemoFiles::MemoFilePath(std::string_view fileName) const
{
    return JoinAppPath(m_folder, std::string(names::DataFolder) + "\\", m_style) +
           std::string(fileName);
}

Status MemoFiles::DeleteMemoFile(std::string_view fileName, const MoveAway& moveAway) const
{
    const std::string path = MemoFilePath(fileName);
    struct stat st;
    if (Status s = statMemoFile(m_fs, fileName, path, st); !s)
        return s;
    // Only a file that passed the checks above is handed over.
    if (moveAway && moveAway(path))
        return Ok();
    if (int e = m_fs.unlink(path))
        return Error::FromErrno(path, e);
    return Ok();
}

Result<Written> MemoFiles::RestoreMemoFile(std::string_view fileName, const std::string& from) const
{
    if (!IsMemoFileName(fileName))
        return notPlain(fileName);
    struct stat st;
    if (int e = m_fs.lstat(from, st))
        return Error::FromErrno(from, e);
    if (!S_ISREG(st.st_mode))
        return Error::Of(ErrorCode::NotRegularFile, from);
    const std::string target = MemoFilePath(fileName);
    // The engine is bringing a file of that name: its rename would replace ours.
    if (SyncEngineBringing(m_fs, m_dataFolder, fileName, m_style))
        return Error::Of(ErrorCode::FileExists, target);
    if (int e = fileio::RenameNoReplace(m_fs, from, target))
        return Error::FromErrno(e == EEXIST ? target : from, e);
    // The file back must be a change a sync engine sees: moved back as it
    // was (same bytes, same time) between two of its scans, it would look
    // untouched, and another machine's delete of the memo would take it
    // again. Without the new time it is back all the same.
    static_cast<void>(m_fs.touchNow(target));
    if (Status synced = fileio::SyncFolder(m_fs, m_dataFolder); !synced)
        return Written::Unconfirmed(synced.error());
    return Written::Synced();
}

Status MemoFiles::MoveMemoFileOut(std::string_view fileName, const std::string& to) const
{
    if (!IsMemoFileName(fileName))
        return notPlain(fileName);
    if (int e = fileio::RenameNoReplace(m_fs, MemoFilePath(fileName), to))
        return Error::FromErrno(to, e);
    return Ok();
}

bool MemoFiles::MemoFileExists(std::string_view fileName) const
{
    return IsMemoFileName(fileName) && IsRegularFile(m_fs, MemoFilePath(fileName));
}

Result<std::string> MemoFiles::ReadMemoHead(std::string_view fileName, std::size_t maxBytes) const
{
    if (!IsMemoFileName(fileName))
        return notPlain(fileName);
    return fileio::ReadFileHead(m_fs, MemoFilePath(fileName), maxBytes);
}

Result<MemoStamp> MemoFiles::StampMemoFile(std::string_view fileName) const
{
    if (!IsMemoFileName(fileName))
        return notPlain(fileName);
    const std::string path = MemoFilePath(fileName);
    // The name itself first: one call for a plain file, as stat would be, and
    // a symbolic link is told apart (a watch of the folder cannot see its target).
    struct stat st;
    if (int e = m_fs.lstat(path, st))
        return Error::FromErrno(path, e);
    MemoStamp stamp;
    if (S_ISLNK(st.st_mode)) {
        stamp.symbolicLink = true;
        if (int e = m_fs.stat(path, st))
            return Error::FromErrno(path, e);
    }
    if (!S_ISREG(st.st_mode))
        return Error::Of(ErrorCode::NotRegularFile, path);
    fillStamp(st, stamp);
    return stamp;
}

std::uint64_t MemoFiles::FingerprintMemoBytes(std::string_view bytes)
{
    return fileio::FingerprintBytes(bytes, kFingerprintEdge);
}

Result<StampedHead> MemoFiles::ReadStampedMemoHead(std::string_view fileName, std::size_t maxBytes,
                                                   bool print) const
{
    if (!IsMemoFileName(fileName))
        return notPlain(fileName);
    struct stat st;
    Result<std::string> bytes =
        fileio::ReadFileHeadWithStat(m_fs, MemoFilePath(fileName), maxBytes, true, st);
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

Result<std::uint64_t> MemoFiles::FingerprintFileAt(const std::string& path) const
{
    return fileio::FingerprintFile(m_fs, path, kFingerprintEdge);
}

Result<std::uint64_t> MemoFiles::FingerprintMemoFile(std::string_view fileName) const
{
    if (!IsMemoFileName(fileName))
        return notPlain(fileName);
    return fileio::FingerprintFile(m_fs, MemoFilePath(fileName), kFingerprintEdge);
}

} // namespace patapata
