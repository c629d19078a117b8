#pragma once

#include "store/Result.h"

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

    // FileExists when another copy holds the lock; Io when it cannot be taken.
    static Result<ProgramLock> Acquire(const std::string& programFolder);

    bool held() const { return m_fd >= 0; }

private:
    explicit ProgramLock(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

} // namespace patapata
