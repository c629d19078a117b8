#include "store/ProgramLock.h"

#include "store/FileIo.h"
#include "store/MemoStore.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace patapata {

ProgramLock::ProgramLock(ProgramLock&& other) noexcept : m_fd(other.m_fd)
{
    other.m_fd = -1;
}

ProgramLock& ProgramLock::operator=(ProgramLock&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

ProgramLock::~ProgramLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

Result<ProgramLock> ProgramLock::Acquire(const std::string& programFolder)
{
    const std::string path = JoinAppPath(programFolder, "memo.lock", NativePathStyle);
    // Close-on-exec: an editor started by the program must not inherit the lock
    // and keep holding it after the program has ended.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return fileio::SystemError(path, errno);
    int r;
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        int e = errno;
        ::close(fd);
        Error error = fileio::SystemError(path, e);
        if (e == EWOULDBLOCK)
            error.code = ErrorCode::FileExists;
        return error;
    }
    return ProgramLock(fd);
}

} // namespace patapata
