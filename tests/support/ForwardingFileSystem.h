#pragma once

#include "store/os/FileSystem.h"

namespace patapata::test {

// Hands every call to another file system (the real one by default); a test
// overrides the calls whose answers it shapes (a short read, a size that lies).
class ForwardingFileSystem : public FileSystem
{
public:
    explicit ForwardingFileSystem(FileSystem& inner = FileSystem::Real()) : m_inner(inner) {}

    int open(const std::string& path, int flags, mode_t mode, int& fd) override
    {
        return m_inner.open(path, flags, mode, fd);
    }
    int read(int fd, char* to, std::size_t room, std::size_t& got) override
    {
        return m_inner.read(fd, to, room, got);
    }
    int pread(int fd, char* to, std::size_t room, off_t offset, std::size_t& got) override
    {
        return m_inner.pread(fd, to, room, offset, got);
    }
    int write(int fd, const char* from, std::size_t size, std::size_t& written) override
    {
        return m_inner.write(fd, from, size, written);
    }
    int fsync(int fd) override { return m_inner.fsync(fd); }
    int close(int fd) override { return m_inner.close(fd); }
    int fstat(int fd, struct stat& st) override { return m_inner.fstat(fd, st); }
    int ftruncate(int fd, off_t length) override { return m_inner.ftruncate(fd, length); }
    int flock(int fd, int operation) override { return m_inner.flock(fd, operation); }
    int stat(const std::string& path, struct stat& st) override { return m_inner.stat(path, st); }
    int lstat(const std::string& path, struct stat& st) override { return m_inner.lstat(path, st); }
    int chmod(const std::string& path, mode_t mode) override { return m_inner.chmod(path, mode); }
    int touchNow(const std::string& path) override { return m_inner.touchNow(path); }
    int truncate(const std::string& path, off_t length) override
    {
        return m_inner.truncate(path, length);
    }
    int rename(const std::string& from, const std::string& to) override
    {
        return m_inner.rename(from, to);
    }
    int renameNoReplace(const std::string& from, const std::string& to) override
    {
        return m_inner.renameNoReplace(from, to);
    }
    int renameExchange(const std::string& from, const std::string& to) override
    {
        return m_inner.renameExchange(from, to);
    }
    int link(const std::string& from, const std::string& to) override
    {
        return m_inner.link(from, to);
    }
    int unlink(const std::string& path) override { return m_inner.unlink(path); }
    int mkdir(const std::string& path, mode_t mode) override { return m_inner.mkdir(path, mode); }
    int rmdir(const std::string& path) override { return m_inner.rmdir(path); }
    int readlink(const std::string& path, std::string& target) override
    {
        return m_inner.readlink(path, target);
    }
    int listFolder(const std::string& path, std::vector<std::string>& names) override
    {
        return m_inner.listFolder(path, names);
    }
    int realpath(const std::string& path, std::string& resolved) override
    {
        return m_inner.realpath(path, resolved);
    }

private:
    FileSystem& m_inner;
};

} // namespace patapata::test
