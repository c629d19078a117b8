#pragma once

#include "store/Result.h"
#include "store/os/FileSystem.h"

#include <string>

namespace patapata {

// An exclusive advisory lock (flock) on "memo.lock" in the program folder, held
// for the run: two copies on one folder would hand out the same numbers. The
// kernel drops it when the holder ends, however it ends; the file is never deleted.
class ProgramLock
{
public:
    ProgramLock() = default;
    ProgramLock(ProgramLock&& other) noexcept;
    ProgramLock& operator=(ProgramLock&& other) noexcept;
    ProgramLock(const ProgramLock&) = delete;
    ProgramLock& operator=(const ProgramLock&) = delete;
    ~ProgramLock();

    // LockHeld when another copy holds the lock; otherwise as Error::FromErrno.
    // fs must outlive the lock.
    static Result<ProgramLock> Acquire(const std::string& programFolder,
                                       FileSystem& fs = FileSystem::Real());

    bool held() const { return m_fd >= 0; }

private:
    ProgramLock(FileSystem& fs, int fd) : m_fs(&fs), m_fd(fd) {}
    void release();

    FileSystem* m_fs = nullptr;
    int m_fd = -1;
};

} // namespace patapata
