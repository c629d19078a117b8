#include "support/FaultyFileSystem.h"

#include <cerrno>
#include <fcntl.h>

namespace patapata::test {

const char* Name(FsCall kind)
{
    switch (kind) {
    case FsCall::Open:
        return "open";
    case FsCall::Read:
        return "read";
    case FsCall::Pread:
        return "pread";
    case FsCall::Write:
        return "write";
    case FsCall::Fsync:
        return "fsync";
    case FsCall::Close:
        return "close";
    case FsCall::Fstat:
        return "fstat";
    case FsCall::Ftruncate:
        return "ftruncate";
    case FsCall::Flock:
        return "flock";
    case FsCall::Stat:
        return "stat";
    case FsCall::Lstat:
        return "lstat";
    case FsCall::Chmod:
        return "chmod";
    case FsCall::Truncate:
        return "truncate";
    case FsCall::Rename:
        return "rename";
    case FsCall::RenameNoReplace:
        return "renameat2";
    case FsCall::RenameExchange:
        return "renameat2 exchange";
    case FsCall::Link:
        return "link";
    case FsCall::Unlink:
        return "unlink";
    case FsCall::Mkdir:
        return "mkdir";
    case FsCall::Rmdir:
        return "rmdir";
    case FsCall::Readlink:
        return "readlink";
    case FsCall::ListFolder:
        return "list folder";
    case FsCall::Realpath:
        return "realpath";
    case FsCall::TouchNow:
        return "utimensat";
    }
    return "?";
}

std::string Describe(const FsCallRecord& call)
{
    // Appended piece by piece: GCC 12's -O2 restrict warning trips on a chain of '+'.
    std::string out = "#";
    out += std::to_string(call.index);
    out += ' ';
    out += Name(call.kind);
    out += ' ';
    out += call.path;
    if (!call.target.empty()) {
        out += " -> ";
        out += call.target;
    }
    return out;
}

void FaultyFileSystem::failAt(int n, int err)
{
    m_fault = [n, err](const FsCallRecord& call) { return call.index == n ? err : 0; };
}

int FaultyFileSystem::enter(FsCall kind, const std::string& path, const std::string& target,
                            bool writing)
{
    FsCallRecord call;
    call.index = static_cast<int>(m_calls.size()) + 1;
    call.kind = kind;
    call.path = path;
    call.target = target;
    call.writing = writing;
    m_calls.push_back(call);
    const int err = m_fault ? m_fault(call) : 0;
    if (err != 0)
        m_failed = static_cast<int>(m_calls.size()) - 1;
    return err;
}

int FaultyFileSystem::enterFd(FsCall kind, int fd)
{
    auto it = m_open.find(fd);
    if (it == m_open.end())
        return enter(kind, "fd " + std::to_string(fd));
    return enter(kind, it->second.path, {}, it->second.writing);
}

int FaultyFileSystem::open(const std::string& path, int flags, mode_t mode, int& fd)
{
    const bool writing = (flags & O_ACCMODE) != O_RDONLY;
    fd = -1;
    if (int e = enter(FsCall::Open, path, {}, writing))
        return e;
    const int e = m_inner.open(path, flags, mode, fd);
    if (e == 0)
        m_open[fd] = {path, writing};
    return e;
}

int FaultyFileSystem::read(int fd, char* to, std::size_t room, std::size_t& got)
{
    got = 0;
    if (int e = enterFd(FsCall::Read, fd))
        return e;
    return m_inner.read(fd, to, room, got);
}

int FaultyFileSystem::pread(int fd, char* to, std::size_t room, off_t offset, std::size_t& got)
{
    got = 0;
    if (int e = enterFd(FsCall::Pread, fd))
        return e;
    return m_inner.pread(fd, to, room, offset, got);
}

int FaultyFileSystem::write(int fd, const char* from, std::size_t size, std::size_t& written)
{
    written = 0;
    if (int e = enterFd(FsCall::Write, fd))
        return e;
    return m_inner.write(fd, from, size, written);
}

int FaultyFileSystem::fsync(int fd)
{
    if (int e = enterFd(FsCall::Fsync, fd))
        return e;
    return m_inner.fsync(fd);
}

int FaultyFileSystem::close(int fd)
{
    const int e = enterFd(FsCall::Close, fd);
    m_open.erase(fd);
    // The descriptor goes either way, as a real close that fails releases it.
    const int real = m_inner.close(fd);
    return e != 0 ? e : real;
}

int FaultyFileSystem::fstat(int fd, struct stat& st)
{
    if (int e = enterFd(FsCall::Fstat, fd))
        return e;
    return m_inner.fstat(fd, st);
}

int FaultyFileSystem::ftruncate(int fd, off_t length)
{
    if (int e = enterFd(FsCall::Ftruncate, fd))
        return e;
    return m_inner.ftruncate(fd, length);
}

int FaultyFileSystem::flock(int fd, int operation)
{
    if (int e = enterFd(FsCall::Flock, fd))
        return e;
    return m_inner.flock(fd, operation);
}

int FaultyFileSystem::stat(const std::string& path, struct stat& st)
{
    if (int e = enter(FsCall::Stat, path))
        return e;
    return m_inner.stat(path, st);
}

int FaultyFileSystem::lstat(const std::string& path, struct stat& st)
{
    if (int e = enter(FsCall::Lstat, path))
        return e;
    return m_inner.lstat(path, st);
}

int FaultyFileSystem::chmod(const std::string& path, mode_t mode)
{
    if (int e = enter(FsCall::Chmod, path, {}, true))
        return e;
    return m_inner.chmod(path, mode);
}

int FaultyFileSystem::touchNow(const std::string& path)
{
    if (int e = enter(FsCall::TouchNow, path, {}, true))
        return e;
    return m_inner.touchNow(path);
}

int FaultyFileSystem::truncate(const std::string& path, off_t length)
{
    if (int e = enter(FsCall::Truncate, path, {}, true))
        return e;
    return m_inner.truncate(path, length);
}

int FaultyFileSystem::rename(const std::string& from, const std::string& to)
{
    if (int e = enter(FsCall::Rename, from, to, true))
        return e;
    return m_inner.rename(from, to);
}

int FaultyFileSystem::renameNoReplace(const std::string& from, const std::string& to)
{
    if (int e = enter(FsCall::RenameNoReplace, from, to, true))
        return e;
    return m_inner.renameNoReplace(from, to);
}

int FaultyFileSystem::renameExchange(const std::string& from, const std::string& to)
{
    if (int e = enter(FsCall::RenameExchange, from, to, true))
        return e;
    return m_inner.renameExchange(from, to);
}

int FaultyFileSystem::link(const std::string& from, const std::string& to)
{
    if (int e = enter(FsCall::Link, from, to, true))
        return e;
    return m_inner.link(from, to);
}

int FaultyFileSystem::unlink(const std::string& path)
{
    if (int e = enter(FsCall::Unlink, path, {}, true))
        return e;
    return m_inner.unlink(path);
}

int FaultyFileSystem::mkdir(const std::string& path, mode_t mode)
{
    if (int e = enter(FsCall::Mkdir, path, {}, true))
        return e;
    return m_inner.mkdir(path, mode);
}

int FaultyFileSystem::rmdir(const std::string& path)
{
    if (int e = enter(FsCall::Rmdir, path, {}, true))
        return e;
    return m_inner.rmdir(path);
}

int FaultyFileSystem::readlink(const std::string& path, std::string& target)
{
    target.clear();
    if (int e = enter(FsCall::Readlink, path))
        return e;
    return m_inner.readlink(path, target);
}

int FaultyFileSystem::listFolder(const std::string& path, std::vector<std::string>& names)
{
    names.clear();
    if (int e = enter(FsCall::ListFolder, path))
        return e;
    return m_inner.listFolder(path, names);
}

int FaultyFileSystem::realpath(const std::string& path, std::string& resolved)
{
    if (int e = enter(FsCall::Realpath, path))
        return e;
    return m_inner.realpath(path, resolved);
}

int NoLinks(const FsCallRecord& call)
{
    if (call.kind == FsCall::Link)
        return EPERM;
    if (call.kind == FsCall::RenameNoReplace || call.kind == FsCall::RenameExchange)
        return EINVAL;
    return 0;
}

} // namespace patapata::test
