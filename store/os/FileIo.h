#pragma once

#include "store/Result.h"
#include "store/log/LogLines.h"
#include "store/os/FileMark.h"
#include "store/os/FileSystem.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>

// The store's file primitives: whole-file reads, line reads, the atomic
// rewrite, the append and the memo publish, so durability and clean failure
// are handled in one place. Every call reaches the files through fs.
namespace patapata::fileio {

// The whole content of a regular file. FileMissing when it does not exist; Io
// (with errno) when it cannot be read or is not a regular file.
Result<std::string> ReadWholeFile(FileSystem& fs, const std::string& path);

// Removes copy only while it still holds what source holds: a copy this
// program published and now takes back, whose name another program (a sync
// engine) may have taken for a file of its own since. 0 when removed, EEXIST
// when the name holds other bytes now (left as it is), else the errno of the
// read or the unlink that failed (nothing removed).
int UnlinkCopyOf(FileSystem& fs, const std::string& copy, const std::string& source);
// At most maxBytes of the start of a regular file.
Result<std::string> ReadFileHead(FileSystem& fs, const std::string& path, std::size_t maxBytes);
// A cheap print of a regular file's bytes: its size and a hash (FNV-1a, the
// same in every run) of its first and last edgeBytes. Errors as ReadFileHead.
// The same print of bytes held whole in memory.
std::uint64_t FingerprintBytes(std::string_view bytes, std::size_t edgeBytes);
// At most maxBytes of the start of a regular file through one open, no more
// than its size when opened, and st as fstat said then. noFollow: a symbolic
// link is refused (ELOOP) instead of followed. Errors as ReadFileHead.
Result<std::string> ReadFileHeadWithStat(FileSystem& fs, const std::string& path,
                                         std::size_t maxBytes, bool noFollow, struct stat& st);
Result<std::uint64_t> FingerprintFile(FileSystem& fs, const std::string& path,
                                      std::size_t edgeBytes);

// The lines of a regular file by the rule of the program's own files (CR LF or
// a lone CR ends a line), read in chunks of kReadChunk bytes into one buffer.
// Errors as ReadWholeFile (Io with EFBIG past LogLines::kMaxBytes); an empty
// file gives no line. mark, when given, is made of the bytes read, each chunk
// taken while it is fresh in the cache.
inline constexpr std::size_t kReadChunk = 64 * 1024;
// seen, when given, receives the file's status as it was opened.
Result<LogLines> ReadFileLines(FileSystem& fs, const std::string& path, FileMark* mark = nullptr,
                               struct stat* seen = nullptr);

// Replaces path with bytes: a temporary file in the same folder, every write
// checked, fsync, rename over path, fsync of the folder. On a failure before the
// rename the old file stays byte for byte and the temporary file is removed.
// Written Synced (replaced and durable), Written Unconfirmed (replaced, but the
// folder sync failed), or an error (not replaced). A symbolic link is
// followed: its final target is replaced (the temporary beside it), the link
// stays a link. stillAsRead, when set, is asked right before the rename whether
// the file may still be replaced; when it says no, the temporary file is
// removed, the file is left as it is, and the error is FileChanged. mode: the
// new file's permissions (less the umask) where there was no file to take them from.
Result<Written> WriteFileAtomic(FileSystem& fs, const std::string& path, std::string_view bytes,
                                const std::function<bool()>& stillAsRead = {}, mode_t mode = 0666);

// Whether the file at a path is still the one the caller read; moved: it was
// renamed since (a rename moves its change time, which then tells nothing).
using IsFileRead = std::function<bool(const std::string& at, bool moved)>;

// Replaces path with bytes as WriteFileAtomic does, but only while path is
// still the file the caller read: isRead is asked of it right before the
// rename. Where the file system trades two names in one step (renameat2's
// RENAME_EXCHANGE: ext4, XFS, Btrfs, tmpfs), the rename is that trade, and
// isRead is asked again of the file it took out of path: when that is not the
// file read (another program renamed its own in, or wrote in place, after the
// last look), the names are traded back, so the other program's file holds the
// name again and nothing of it is lost. Either no is FileChanged, the file as
// the other program left it. What is left: where there is no such trade (FAT,
// exFAT, some network file systems) a file renamed in between the last look
// and the rename is replaced unseen; and a program that holds the old file
// open and writes into it after the second look writes into the file taken
// out. The file taken out is removed; when that fails it stays under a
// temporary name, which RemoveLeftoverTemporaries takes later.
Result<Written> ReplaceFileAsRead(FileSystem& fs, const std::string& path, std::string_view bytes,
                                  const IsFileRead& isRead);

// Writes bytes to path only where no file is, never replacing one: a synced
// temporary file moved to the name by renameat2 without replace, else link(),
// else the reservation PublishCopy makes (exFAT, FAT). FileExists when the name
// is taken, by a file another program put there since the caller looked: that
// file is left as it is and the temporary removed. A symbolic link is followed
// as WriteFileAtomic follows it. When a link() is left with its temporary name
// (its unlink failed), RemoveLeftoverTemporaries takes that name later.
Result<Written> WriteNewFile(FileSystem& fs, const std::string& path, std::string_view bytes);

// Appends bytes to an existing regular file, checking every step; a failure
// cuts the file back to its old length. When that cut-back fails as well, the
// error's step is CutBackAppend: the bytes, or a part of them, may be in the file. When the file
// does not end with a line end (CR, or CR LF), CR LF goes first, so the bytes start a line of their
// own. FileMissing when the file does not exist; Io (EINVAL) for a FIFO or another file that is not
// regular, refused without waiting. appended, when given, receives every byte written; whole, the
// mark of the file as the append left it, read back through the same descriptor (not known when
// that read fails: the bytes are in the file all the same).
Status AppendToFile(FileSystem& fs, const std::string& path, std::string_view bytes,
                    std::string* appended = nullptr, FileMark* whole = nullptr);

// Renames from to to, never replacing a file there: renameat2 without
// replace, or, where the file system has none (FAT, exFAT), a look at the
// name first (the caller holds the program lock, so no copy of ours takes it
// meanwhile). 0, or the errno: EEXIST when to is taken.
int RenameNoReplace(FileSystem& fs, const std::string& from, const std::string& to);

// Bytes a copy moves at a time: the working memo is never held whole.
inline constexpr std::size_t kCopyChunk = 1024 * 1024;

// Copies source to target without ever replacing target: a temporary copy made
// chunk by chunk, fsync, then link() to the target name, or renameat2 without
// replace; where the file system has neither (exFAT, FAT), the name is reserved
// with O_CREAT|O_EXCL and the temporary renamed over the reservation (the
// caller holds the program lock). FileExists when target is taken, FileMissing
// when source does not exist; Written Unconfirmed when only the final folder
// sync failed. published tells whether target now holds the copy. temporaryLeft,
// when given, receives the
// temporary file's name when it stays beside the published copy (a second
// name of it: its unlink failed); RemoveLeftoverTemporaries takes it later.
Result<Written> PublishCopy(FileSystem& fs, const std::string& source, const std::string& target,
                            bool& published, std::string* temporaryLeft = nullptr);

// Replaces target with a copy of source, as WriteFileAtomic replaces it with
// bytes, but copied chunk by chunk: source is never held whole. FileMissing
// when source does not exist; a failed read names source.
Result<Written> CopyFileAtomic(FileSystem& fs, const std::string& source,
                               const std::string& target);

// Whether name is one a temporary file of this module has for a file of the
// given name ("." + name + ".tmp" + digits + "-" + digits).
bool IsTemporaryNameOf(std::string_view temporary, std::string_view name);

// The folder part of a path ("." when it has none).
std::string FolderOf(const std::string& path);

// The folder's real path (the port's realpath), the one key of a folder however
// it was named; the path as given when it cannot be resolved. Bytes, never decoded.
std::string CanonicalFolder(FileSystem& fs, const std::string& folder);

// A regular file this program keeps small, read whole without trusting it is:
// Io (EFBIG) when it holds more than maxBytes, refused before a byte more is held.
Result<std::string> ReadBoundedFile(FileSystem& fs, const std::string& path, std::size_t maxBytes);

// The program's own files kept outside the synced folder (the merge base, the
// deleted lines, the text cache), the user's alone and never reached through a
// link. Replaces path with bytes, all or nothing as WriteFileAtomic, but never
// follows: whatever is at path (a symbolic link, a FIFO, an empty folder, a
// file of any mode) gives way to a regular file of mode 0600, in a folder made
// (or made again) 0700. EACCES when the folder is not the user's.
Result<Written> WritePrivateFile(FileSystem& fs, const std::string& path, std::string_view bytes);
// A private file read whole, at most maxBytes of it: ELOOP for a symbolic
// link (never followed), EINVAL for what is not a regular file, EACCES for a
// file not the user's, EFBIG past maxBytes, each refused before it is held.
Result<std::string> ReadPrivateFile(FileSystem& fs, const std::string& path, std::size_t maxBytes);
// The folder of a private file: made with the folders above it, then checked
// to be a folder of the user's, its mode made 0700 when it is more open.
Status MakePrivateFolder(FileSystem& fs, const std::string& folder);

// Makes folder and every missing folder above it with mode (less the umask);
// a folder that is there is left as it is, one another process makes meanwhile
// too. ENOTDIR when a part is something else; a part that cannot be looked at
// fails with its errno.
Status MakeFolders(FileSystem& fs, const std::string& folder, mode_t mode);
// MakeFolders private to the user (0700).
Status MakePrivateFolders(FileSystem& fs, const std::string& folder);

// A regular file read whole into memory of its own (never cleared first: for
// files of tens of megabytes), at most maxBytes (EFBIG past them), in pieces
// of pieceBytes (the last one shorter) on the threads onAll runs at once
// (onAll calls its function on each thread of a set and returns when all
// have returned; empty: this thread alone); piece(index, bytes) is called on
// the thread that read each piece, while it is fresh in the processor's
// cache. Each piece is as it was when it was read: the caller tells a file
// changed meanwhile (a checksum). EAGAIN when the file came out shorter than
// its size said.
struct FileBuffer
{
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::string_view view() const { return {data.get(), size}; }
};
using OnAllThreads = std::function<void(const std::function<void()>&)>;
// privateFile: read as ReadPrivateFile reads (no link followed, the user's only).
Result<FileBuffer> ReadFileInPieces(FileSystem& fs, const std::string& path, std::size_t maxBytes,
                                    std::size_t pieceBytes, const OnAllThreads& onAll,
                                    const std::function<void(std::size_t, std::string_view)>& piece,
                                    bool privateFile = false);

// Fsyncs a folder so a new or renamed entry in it is durable.
Status SyncFolder(FileSystem& fs, const std::string& folder);

} // namespace patapata::fileio
