#pragma once

#include "store/Result.h"
#include "store/os/FileSystem.h"
#include "store/os/Paths.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace patapata {

// A file name from the list is plain when it is not empty, holds no "/" or "\"
// and is not "." or "..": only such a name can be joined to the data folder.
bool IsPlainFileName(std::string_view name);
// A name from the list that may stand for a memo file: plain, and not the
// log's (in any letter case), which shares the data folder with the memos.
bool IsMemoFileName(std::string_view name);
// The highest memo number: "[NUMBER]" and a memo's name hold 16 signed bits.
inline constexpr int LargestMemoNumber = 32767;
// The number of a memo file named as the store names one ("42.txt": plain
// decimal digits, 1 to 32767, no leading zero, and ".txt"); 0 for any other name.
int MemoNumberOf(std::string_view name);
// The memo number a name of the data folder keeps from being handed out again:
// a memo file's ("42.txt", spelled as the store spells it), a Syncthing
// conflict copy of one ("42.sync-conflict-20261220-165741-XGYWUNU.txt"), or
// the temporary Syncthing is bringing one in ("~syncthing~42.txt.tmp" on
// Windows): it renames that over whatever took the name meanwhile. 0 for any
// other name. By the name alone: a temporary left for more than a day keeps
// no number (SyncEngineTemporaryHoldsNumber), which its caller asks.
int MemoNumberInUseBy(std::string_view name);

// Whether path names a regular file (following links); size gets its size.
bool IsRegularFile(FileSystem& fs, const std::string& path, off_t* size = nullptr);

// What the file system says of a memo file, which changes whenever an
// editor saves it: size, modification and change times in nanoseconds, and
// which file it is. A coarse clock (FAT's 2 s, a file system that keeps no
// nanoseconds) shows as times on whole seconds.
struct MemoStamp
{
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
    std::uint64_t links = 1;   // names the file has (hard links)
    bool symbolicLink = false; // the memo's name is a symbolic link to the file
    bool operator==(const MemoStamp&) const = default;
    bool coarse() const { return modifiedNs % 1000000000 == 0 && changedNs % 1000000000 == 0; }
};

// A memo's head with its stamp, as ReadStampedMemoHead reads them.
struct StampedHead
{
    std::string bytes;
    MemoStamp stamp;
    bool whole = false;
    std::optional<std::uint64_t> print;
};

// The memo files of the data folder, named as the list names them. What each
// operation does and how it fails is said at MemoStore's operation of the same
// name. Holds references only: made for a call, it must not outlive the strings.
class MemoFiles
{
public:
    MemoFiles(FileSystem& fs, const std::string& programFolder, const std::string& dataFolder,
              PathStyle style)
        : m_fs(fs), m_folder(programFolder), m_dataFolder(dataFolder), m_style(style)
    {}

    std::string MemoFilePath(std::string_view fileName) const;
    using MoveAway = std::function<bool(const std::string& path)>;
    Status DeleteMemoFile(std::string_view fileName, const MoveAway& moveAway) const;
    Result<Written> RestoreMemoFile(std::string_view fileName, const std::string& from) const;
    Status MoveMemoFileOut(std::string_view fileName, const std::string& to) const;
    bool MemoFileExists(std::string_view fileName) const;
    Result<std::string> ReadMemoHead(std::string_view fileName, std::size_t maxBytes) const;
    Result<MemoStamp> StampMemoFile(std::string_view fileName) const;
    Result<std::uint64_t> FingerprintMemoFile(std::string_view fileName) const;
    static std::uint64_t FingerprintMemoBytes(std::string_view bytes);
    Result<std::uint64_t> FingerprintFileAt(const std::string& path) const;
    Result<StampedHead> ReadStampedMemoHead(std::string_view fileName, std::size_t maxBytes,
                                            bool print) const;

private:
    FileSystem& m_fs;
    const std::string& m_folder;
    const std::string& m_dataFolder;
    PathStyle m_style;
};

} // namespace patapata
