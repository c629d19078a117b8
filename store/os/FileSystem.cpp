#include "store/os/FileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

namespace patapata {

namespace {

// 0, or errno when the call returned non-zero.
int check(int r)
{
    return r == 0 ? 0 : errno;
}

class PosixFileSystem final : public FileSystem
{
public:
    int open(const std::string& path, int flags, mode_t mode, int& fd) override
    {
        do {
            fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
        } while (fd < 0 && errno == EINTR);
        return fd < 0 ? errno : 0;
    }
    int read(int fd, char* to, std::size_t room, std::size_t& got) override
    {
        ssize_t n;
        do {
            n = ::read(fd, to, room);
        } while (n < 0 && errno == EINTR);
        got = n < 0 ? 0 : static_cast<std::size_t>(n);
        return n < 0 ? errno : 0;
    }
    int pread(int fd, char* to, std::size_t room, off_t offset, std::size_t& got) override
    {
        ssize_t n;
        do {
            n = ::pread(fd, to, room, offset);
        } while (n < 0 && errno == EINTR);
        got = n < 0 ? 0 : static_cast<std::size_t>(n);
        return n < 0 ? errno : 0;
    }
    int write(int fd, const char* from, std::size_t size, std::size_t& written) override
    {
        ssize_t n;
        do {
            n = ::write(fd, from, size);
        } while (n < 0 && errno == EINTR);
        written = n < 0 ? 0 : static_cast<std::size_t>(n);
        return n < 0 ? errno : 0;
    }
    int fsync(int fd) override { return check(::fsync(fd)); }
    int close(int fd) override
    {
        // A close interrupted by a signal has still released the descriptor on Linux.
        return (::close(fd) == 0 || errno == EINTR) ? 0 : errno;
    }
    int fstat(int fd, struct stat& st) override { return check(::fstat(fd, &st)); }
    int ftruncate(int fd, off_t length) override { return check(::ftruncate(fd, length)); }
    int flock(int fd, int operation) override
    {
        int r;
        do {
            r = ::flock(fd, operation);
        } while (r != 0 && errno == EINTR);
        return check(r);
    }
    int stat(const std::string& path, struct stat& st) override
    {
        return check(::stat(path.c_str(), &st));
    }
    int lstat(const std::string& path, struct stat& st) override
    {
        return check(::lstat(path.c_str(), &st));
    }
    int touchNow(const std::string& path) override
    {
        const struct timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
        return check(::utimensat(AT_FDCWD, path.c_str(), now, 0));
    }
    int chmod(const std::string& path, mode_t mode) override
    {
        return check(::chmod(path.c_str(), mode));
    }
    int truncate(const std::string& path, off_t length) override
    {
        return check(::truncate(path.c_str(), length));
    }
    int rename(const std::string& from, const std::string& to) override
    {
        return check(::rename(from.c_str(), to.c_str()));
    }
    int renameNoReplace(const std::string& from, const std::string& to) override
    {
        return check(::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE));
    }
    int renameExchange(const std::string& from, const std::string& to) override
    {
        return check(::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE));
    }
    int link(const std::string& from, const std::string& to) override
    {
        return check(::link(from.c_str(), to.c_str()));
    }
    int unlink(const std::string& path) override { return check(::unlink(path.c_str())); }
    int mkdir(const std::string& path, mode_t mode) override
    {
        return check(::mkdir(path.c_str(), mode));
    }
    int rmdir(const std::string& path) override { return check(::rmdir(path.c_str())); }
    int readlink(const std::string& path, std::string& target) override
    {
        char text[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), text, sizeof text);
        if (n < 0)
            return errno;
        if (static_cast<std::size_t>(n) == sizeof text)
            return ENAMETOOLONG;
        target.assign(text, static_cast<std::size_t>(n));
        return 0;
    }
    int listFolder(const std::string& path, std::vector<std::string>& names) override
    {
        names.clear();
        DIR* folder = ::opendir(path.c_str());
        if (!folder)
            return errno;
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(folder);
            if (!entry)
                break;
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        const int e = errno;
        ::closedir(folder);
        return e;
    }
    int realpath(const std::string& path, std::string& resolved) override
    {
        char* real = ::realpath(path.c_str(), nullptr);
        if (!real)
            return errno;
        resolved = real;
        std::free(real);
        return 0;
    }
};

} // namespace

FileSystem& FileSystem::Real()
{
    static PosixFileSystem real;
    return real;
}

} // namespace patapata
