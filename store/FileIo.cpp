#include "store/FileIo.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

namespace patapata::fileio {

namespace {

// Writes all of bytes, going on after short writes.
int writeAll(FileSystem& fs, int fd, std::string_view bytes)
{
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        std::size_t n = 0;
        if (int e = fs.write(fd, p, left, n))
            return e;
        p += n;
        left -= n;
    }
    return 0;
}

// Closes a descriptor on a path where the close no longer matters: the outcome
// is decided already.
void release(FileSystem& fs, int fd)
{
    (void)fs.close(fd);
}

// Opens a regular file for reading; a folder or a FIFO is never a text file,
// and reading a FIFO could block forever.
int openRegular(FileSystem& fs, const std::string& path, struct stat& st, Error& error)
{
    int fd = -1;
    if (int e = fs.open(path, O_RDONLY | O_NONBLOCK, 0, fd)) {
        error = SystemError(path, e);
        return -1;
    }
    int e = fs.fstat(fd, st);
    if (e == 0 && !S_ISREG(st.st_mode))
        e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (e != 0) {
        release(fs, fd);
        error = SystemError(path, e);
        return -1;
    }
    return fd;
}

Result<std::string> readFrom(FileSystem& fs, const std::string& path, std::size_t maxBytes)
{
    struct stat st;
    Error error;
    int fd = openRegular(fs, path, st, error);
    if (fd < 0)
        return error;
    std::string out;
    std::size_t want = std::min<std::size_t>(maxBytes, static_cast<std::size_t>(st.st_size));
    out.resize(want + 1);
    std::size_t got = 0;
    while (got < maxBytes) {
        if (got == out.size())
            out.resize(std::min(maxBytes, out.size() * 2));
        std::size_t room = std::min(out.size() - got, maxBytes - got);
        std::size_t n = 0;
        if (int e = fs.read(fd, out.data() + got, room, n)) {
            release(fs, fd);
            return SystemError(path, e);
        }
        if (n == 0)
            break;
        got += n;
    }
    release(fs, fd);
    out.resize(got);
    return out;
}

// A name in the same folder as path that no other writer uses.
std::string tempPathFor(const std::string& path)
{
    static std::atomic<unsigned> counter{0};
    const std::size_t slash = path.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, nameStart) + "." + path.substr(nameStart) + ".tmp" +
           std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

// Writes bytes into a fresh temporary file beside path, synced and closed.
Result<std::string> writeTemp(FileSystem& fs, const std::string& path, std::string_view bytes)
{
    std::string temp;
    int fd = -1;
    int e = 0;
    // A crashed run may have left a temporary file of the same name.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = tempPathFor(path);
        e = fs.open(temp, O_WRONLY | O_CREAT | O_EXCL, 0666, fd);
        if (e != 0 && e != EEXIST)
            break;
    }
    if (fd < 0)
        return SystemError(path, e);
    e = writeAll(fs, fd, bytes);
    if (e == 0)
        e = fs.fsync(fd);
    if (e != 0) {
        release(fs, fd);
        (void)fs.unlink(temp);
        return SystemError(path, e);
    }
    if ((e = fs.close(fd)) != 0) {
        (void)fs.unlink(temp);
        return SystemError(path, e);
    }
    return temp;
}

} // namespace

Error SystemError(const std::string& path, int err)
{
    Error error;
    error.code = err == ENOENT   ? ErrorCode::FileMissing
                 : err == EEXIST ? ErrorCode::FileExists
                                 : ErrorCode::Io;
    error.path = path;
    error.sysErrno = err;
    return error;
}

std::string FolderOf(const std::string& path)
{
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

Status SyncFolder(FileSystem& fs, const std::string& folder)
{
    int fd = -1;
    if (int e = fs.open(folder, O_RDONLY | O_DIRECTORY, 0, fd))
        return SystemError(folder, e);
    int e = fs.fsync(fd);
    release(fs, fd);
    if (e != 0)
        return SystemError(folder, e);
    return Ok();
}

Result<std::string> ReadWholeFile(FileSystem& fs, const std::string& path)
{
    return readFrom(fs, path, static_cast<std::size_t>(-1));
}

Result<std::string> ReadFileHead(FileSystem& fs, const std::string& path, std::size_t maxBytes)
{
    return readFrom(fs, path, maxBytes);
}

Result<LogLines> ReadFileLines(FileSystem& fs, const std::string& path)
{
    struct stat st;
    Error error;
    int fd = openRegular(fs, path, st, error);
    if (fd < 0)
        return error;
    // More than a line's place can address: not a log this program wrote, and
    // refused before its buffer is made.
    if (static_cast<std::uintmax_t>(st.st_size) >= LogLines::kMaxBytes) {
        release(fs, fd);
        return SystemError(path, EFBIG);
    }
    // Read straight into the list's one buffer, split chunk by chunk.
    LogLines::Builder lines(static_cast<std::size_t>(st.st_size));
    for (;;) {
        std::size_t room = 0;
        char* to = lines.room(kReadChunk, room);
        if (room == 0) {
            // It grew past that while being read.
            release(fs, fd);
            return SystemError(path, EFBIG);
        }
        std::size_t n = 0;
        if (int e = fs.read(fd, to, room, n)) {
            release(fs, fd);
            return SystemError(path, e);
        }
        if (n == 0)
            break;
        lines.commit(n);
    }
    release(fs, fd);
    return std::move(lines).finish();
}

Status WriteFileAtomic(FileSystem& fs, const std::string& path, std::string_view bytes,
                       bool* replaced)
{
    if (replaced)
        *replaced = false;
    auto temp = writeTemp(fs, path, bytes);
    if (!temp)
        return temp.error();
    // The replacement keeps the permissions the user gave the old file.
    struct stat old;
    if (fs.stat(path, old) == 0 && S_ISREG(old.st_mode))
        (void)fs.chmod(*temp, old.st_mode & 07777);
    if (int e = fs.rename(*temp, path)) {
        (void)fs.unlink(*temp);
        return SystemError(path, e);
    }
    if (replaced)
        *replaced = true;
    // The new content is in place; a failing folder sync still means it may not
    // survive a crash, so it is reported.
    return SyncFolder(fs, FolderOf(path));
}

Status AppendToFile(FileSystem& fs, const std::string& path, std::string_view bytes)
{
    int fd = -1;
    if (int e = fs.open(path, O_WRONLY | O_APPEND, 0, fd))
        return SystemError(path, e);
    struct stat st;
    if (int e = fs.fstat(fd, st)) {
        release(fs, fd);
        return SystemError(path, e);
    }
    if (!S_ISREG(st.st_mode)) {
        release(fs, fd);
        return SystemError(path, EINVAL);
    }
    int e = writeAll(fs, fd, bytes);
    if (e == 0)
        e = fs.fsync(fd);
    if (e != 0) {
        // Cut back whatever part of the line reached the file.
        if (fs.ftruncate(fd, st.st_size) == 0)
            (void)fs.fsync(fd);
        release(fs, fd);
        return SystemError(path, e);
    }
    if ((e = fs.close(fd)) != 0) {
        (void)fs.truncate(path, st.st_size);
        return SystemError(path, e);
    }
    return Ok();
}

Status PublishCopy(FileSystem& fs, const std::string& source, const std::string& target,
                   bool& published)
{
    published = false;
    auto bytes = ReadWholeFile(fs, source);
    if (!bytes)
        return bytes.error();
    // Early refusal; link() below is what makes it safe against a race.
    struct stat st;
    if (fs.lstat(target, st) == 0)
        return SystemError(target, EEXIST);
    auto temp = writeTemp(fs, target, *bytes);
    if (!temp)
        return temp.error();
    int e = fs.link(*temp, target);
    if (e == EPERM || e == EOPNOTSUPP || e == ENOSYS) {
        // A file system without hard links can still refuse to replace a name.
        e = fs.renameNoReplace(*temp, target);
    }
    // After link() this is a second name of the memo, after a failure the only
    // copy; after the rename it is gone already.
    (void)fs.unlink(*temp);
    if (e != 0)
        return SystemError(target, e);
    published = true;
    return SyncFolder(fs, FolderOf(target));
}

} // namespace patapata::fileio
