#pragma once

#include <cstddef>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace patapata {

// Every system call the store makes on files goes through one of these, so a
// test can wrap the real one and fail any call of any kind. Each returns 0 on
// success or the errno of the failure; results come back through the
// reference arguments. Calls are made again when a signal interrupts them.
class FileSystem
{
public:
    virtual ~FileSystem() = default;

    // open(2), always with O_CLOEXEC added.
    [[nodiscard]] virtual int open(const std::string& path, int flags, mode_t mode, int& fd) = 0;
    // One read(2): got is 0 at the end of the file.
    [[nodiscard]] virtual int read(int fd, char* to, std::size_t room, std::size_t& got) = 0;
    // One pread(2) at offset: got is 0 past the end of the file.
    [[nodiscard]] virtual int pread(int fd, char* to, std::size_t room, off_t offset,
                                    std::size_t& got) = 0;
    // One write(2): written may be short.
    [[nodiscard]] virtual int write(int fd, const char* from, std::size_t size,
                                    std::size_t& written) = 0;
    [[nodiscard]] virtual int fsync(int fd) = 0;
    // The descriptor is released even when an error is returned.
    [[nodiscard]] virtual int close(int fd) = 0;
    [[nodiscard]] virtual int fstat(int fd, struct stat& st) = 0;
    [[nodiscard]] virtual int ftruncate(int fd, off_t length) = 0;
    [[nodiscard]] virtual int flock(int fd, int operation) = 0;

    [[nodiscard]] virtual int stat(const std::string& path, struct stat& st) = 0;
    [[nodiscard]] virtual int lstat(const std::string& path, struct stat& st) = 0;
    [[nodiscard]] virtual int chmod(const std::string& path, mode_t mode) = 0;
    // utimensat(2) with UTIME_NOW for both times: the file's times become now.
    [[nodiscard]] virtual int touchNow(const std::string& path) = 0;
    [[nodiscard]] virtual int truncate(const std::string& path, off_t length) = 0;
    [[nodiscard]] virtual int rename(const std::string& from, const std::string& to) = 0;
    // renameat2 with RENAME_NOREPLACE: fails with EEXIST when to exists.
    [[nodiscard]] virtual int renameNoReplace(const std::string& from, const std::string& to) = 0;
    // renameat2 with RENAME_EXCHANGE: the two names trade their files in one
    // step. EINVAL (or ENOSYS, EOPNOTSUPP) where the file system has no such call.
    [[nodiscard]] virtual int renameExchange(const std::string& from, const std::string& to) = 0;
    [[nodiscard]] virtual int link(const std::string& from, const std::string& to) = 0;
    [[nodiscard]] virtual int unlink(const std::string& path) = 0;
    [[nodiscard]] virtual int mkdir(const std::string& path, mode_t mode) = 0;
    [[nodiscard]] virtual int rmdir(const std::string& path) = 0;
    // readlink(2): the text a symbolic link holds.
    [[nodiscard]] virtual int readlink(const std::string& path, std::string& target) = 0;
    // The names in a folder, "." and ".." left out.
    [[nodiscard]] virtual int listFolder(const std::string& path,
                                         std::vector<std::string>& names) = 0;
    // realpath(3): the absolute path with every link, "." and ".." resolved.
    [[nodiscard]] virtual int realpath(const std::string& path, std::string& resolved) = 0;

    // The operating system's own calls; the default of every store object.
    static FileSystem& Real();
};

} // namespace patapata
