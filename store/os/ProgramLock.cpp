#include "store/os/ProgramLock.h"

#include "store/MemoStore.h"
#include "store/Names.h"
#include "store/os/FileIo.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

namespace patapata {

ProgramLock::ProgramLock(ProgramLock&& other) noexcept : m_fs(other.m_fs), m_fd(other.m_fd)
{
    other.m_fd = -1;
}

ProgramLock& ProgramLock::operator=(ProgramLock&& other) noexcept
{
    if (this != &other) {
        release();
        m_fs = other.m_fs;
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

ProgramLock::~ProgramLock()
{
    release();
}

void ProgramLock::release()
{
    if (m_fd >= 0)
        (void)m_fs->close(m_fd);
    m_fd = -1;
}

Result<ProgramLock> ProgramLock::Acquire(const std::string& programFolder, FileSystem& fs)
{
    const std::string path = JoinAppPath(programFolder, names::LockFile, NativePathStyle);
    // Close-on-exec (the port adds it): an editor started by the program must not
    // inherit the lock and keep holding it after the program has ended. Never
    // through a link: a planted one must not make the program create a file elsewhere.
    int fd = -1;
    if (int e = fs.open(path, O_RDWR | O_CREAT | O_NOFOLLOW, 0666, fd))
        return Error::FromErrno(path, e);
    if (int e = fs.flock(fd, LOCK_EX | LOCK_NB)) {
        (void)fs.close(fd);
        Error error = Error::FromErrno(path, e);
        if (e == EWOULDBLOCK)
            error.code = ErrorCode::LockHeld;
        return error;
    }
    return ProgramLock(fs, fd);
}

} // namespace patapata
