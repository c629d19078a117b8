#include "store/FileIo.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace patapata::fileio {

namespace {

FaultHook g_hook;

// Returns the injected errno for op, or 0 to make the real call.
int injected(Op op, const std::string& path)
{
    return g_hook ? g_hook(op, path) : 0;
}

int sysOpen(Op op, const std::string& path, int flags, mode_t mode = 0)
{
    if (int e = injected(op, path)) {
        errno = e;
        return -1;
    }
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Writes all of bytes, going on after short writes.
int writeAll(int fd, const std::string& path, std::string_view bytes)
{
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        if (int e = injected(Op::Write, path))
            return e;
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

int syncFd(int fd, const std::string& path, Op op = Op::Fsync)
{
    if (int e = injected(op, path))
        return e;
    return ::fsync(fd) == 0 ? 0 : errno;
}

int closeFd(int fd, const std::string& path)
{
    if (int e = injected(Op::Close, path)) {
        ::close(fd);
        return e;
    }
    // A close interrupted by a signal has still released the descriptor on Linux.
    return (::close(fd) == 0 || errno == EINTR) ? 0 : errno;
}

int truncateFd(int fd, const std::string& path, off_t length)
{
    if (int e = injected(Op::Truncate, path))
        return e;
    return ::ftruncate(fd, length) == 0 ? 0 : errno;
}

// Opens a regular file for reading; a folder or a FIFO is never a text file,
// and reading a FIFO could block forever.
int openRegular(const std::string& path, struct stat& st, Error& error)
{
    int fd = sysOpen(Op::OpenRead, path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        error = SystemError(path, errno);
        return -1;
    }
    int e = 0;
    if (::fstat(fd, &st) != 0)
        e = errno;
    else if (!S_ISREG(st.st_mode))
        e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (e != 0) {
        ::close(fd);
        error = SystemError(path, e);
        return -1;
    }
    return fd;
}

// One read() with its fault check, again when interrupted: the count read (0
// at the end of the file), or minus the errno.
ssize_t readSome(int fd, const std::string& path, char* to, std::size_t room)
{
    if (int e = injected(Op::Read, path))
        return -e;
    ssize_t n;
    do {
        n = ::read(fd, to, room);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -errno : n;
}

Result<std::string> readFrom(const std::string& path, std::size_t maxBytes)
{
    struct stat st;
    Error error;
    int fd = openRegular(path, st, error);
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
        ssize_t n = readSome(fd, path, out.data() + got, room);
        if (n < 0) {
            ::close(fd);
            return SystemError(path, static_cast<int>(-n));
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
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
Result<std::string> writeTemp(const std::string& path, std::string_view bytes)
{
    std::string temp;
    int fd = -1;
    // A crashed run may have left a temporary file of the same name.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = tempPathFor(path);
        fd = sysOpen(Op::OpenWrite, temp, O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return SystemError(path, errno);
    int e = writeAll(fd, temp, bytes);
    if (e == 0)
        e = syncFd(fd, temp);
    if (e != 0) {
        ::close(fd);
        ::unlink(temp.c_str());
        return SystemError(path, e);
    }
    if ((e = closeFd(fd, temp)) != 0) {
        ::unlink(temp.c_str());
        return SystemError(path, e);
    }
    return temp;
}

} // namespace

void SetFaultHook(FaultHook hook)
{
    g_hook = std::move(hook);
}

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

Status SyncFolder(const std::string& folder)
{
    int fd = sysOpen(Op::SyncDir, folder, O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return SystemError(folder, errno);
    int e = syncFd(fd, folder, Op::SyncDir);
    ::close(fd);
    if (e != 0)
        return SystemError(folder, e);
    return Ok();
}

Result<std::string> ReadWholeFile(const std::string& path)
{
    return readFrom(path, static_cast<std::size_t>(-1));
}

Result<std::string> ReadFileHead(const std::string& path, std::size_t maxBytes)
{
    return readFrom(path, maxBytes);
}

Result<LogLines> ReadFileLines(const std::string& path)
{
    struct stat st;
    Error error;
    int fd = openRegular(path, st, error);
    if (fd < 0)
        return error;
    // More than a line's place can address: not a log this program wrote, and
    // refused before its buffer is made.
    if (static_cast<std::uintmax_t>(st.st_size) >= LogLines::kMaxBytes) {
        ::close(fd);
        return SystemError(path, EFBIG);
    }
    // Read straight into the list's one buffer, split chunk by chunk.
    LogLines::Builder lines(static_cast<std::size_t>(st.st_size));
    for (;;) {
        std::size_t room = 0;
        char* to = lines.room(kReadChunk, room);
        if (room == 0) {
            // It grew past that while being read.
            ::close(fd);
            return SystemError(path, EFBIG);
        }
        ssize_t n = readSome(fd, path, to, room);
        if (n < 0) {
            ::close(fd);
            return SystemError(path, static_cast<int>(-n));
        }
        if (n == 0)
            break;
        lines.commit(static_cast<std::size_t>(n));
    }
    ::close(fd);
    return std::move(lines).finish();
}

Status WriteFileAtomic(const std::string& path, std::string_view bytes)
{
    auto temp = writeTemp(path, bytes);
    if (!temp)
        return temp.error();
    // The replacement keeps the permissions the user gave the old file.
    struct stat old;
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        (void)::chmod(temp->c_str(), old.st_mode & 07777);
    int e = injected(Op::Rename, path);
    if (e == 0 && ::rename(temp->c_str(), path.c_str()) != 0)
        e = errno;
    if (e != 0) {
        ::unlink(temp->c_str());
        return SystemError(path, e);
    }
    // The new content is in place; a failing folder sync still means it may not
    // survive a crash, so it is reported.
    return SyncFolder(FolderOf(path));
}

Status AppendToFile(const std::string& path, std::string_view bytes)
{
    int fd = sysOpen(Op::OpenWrite, path, O_WRONLY | O_APPEND);
    if (fd < 0)
        return SystemError(path, errno);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        return SystemError(path, e);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return SystemError(path, EINVAL);
    }
    int e = writeAll(fd, path, bytes);
    if (e == 0)
        e = syncFd(fd, path);
    if (e != 0) {
        // Cut back whatever part of the line reached the file.
        if (truncateFd(fd, path, st.st_size) == 0)
            (void)syncFd(fd, path);
        ::close(fd);
        return SystemError(path, e);
    }
    if ((e = closeFd(fd, path)) != 0) {
        (void)::truncate(path.c_str(), st.st_size);
        return SystemError(path, e);
    }
    return Ok();
}

Status PublishCopy(const std::string& source, const std::string& target, bool& published)
{
    published = false;
    auto bytes = ReadWholeFile(source);
    if (!bytes)
        return bytes.error();
    // Early refusal; link() below is what makes it safe against a race.
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0)
        return SystemError(target, EEXIST);
    auto temp = writeTemp(target, *bytes);
    if (!temp)
        return temp.error();
    int e = injected(Op::Link, target);
    if (e == 0 && ::link(temp->c_str(), target.c_str()) != 0)
        e = errno;
    if (e == EPERM || e == EOPNOTSUPP || e == ENOSYS) {
        // A file system without hard links can still refuse to replace a name.
        if (::renameat2(AT_FDCWD, temp->c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            e = 0;
        else
            e = errno;
    }
    // After link() this is a second name of the memo, after a failure the only
    // copy; after the rename it is gone already.
    ::unlink(temp->c_str());
    if (e != 0)
        return SystemError(target, e);
    published = true;
    return SyncFolder(FolderOf(target));
}

} // namespace patapata::fileio
