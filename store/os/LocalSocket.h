#pragma once

#include "store/Result.h"
#include "store/os/FileSystem.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace patapata {

// A Unix-domain stream socket, the descriptor owned: the listening end a
// running copy keeps at a path, or one connection. Never blocks but where a
// call says it waits; writes never raise SIGPIPE.
class LocalSocket
{
public:
    using Clock = std::chrono::steady_clock;

    LocalSocket() = default;
    LocalSocket(LocalSocket&& other) noexcept;
    LocalSocket& operator=(LocalSocket&& other) noexcept;
    LocalSocket(const LocalSocket&) = delete;
    LocalSocket& operator=(const LocalSocket&) = delete;
    // A listening socket takes its name away with it.
    ~LocalSocket();

    // Listens at path (native bytes), mode 0600, after removing whatever is
    // there: call only while holding what makes a socket there a dead one's.
    // As Error::FromErrno when it cannot; nothing of its own is left at path.
    // The name is removed through fs, which must outlive the socket.
    static Result<LocalSocket> Listen(const std::string& path, FileSystem& fs = FileSystem::Real());
    // Connects to the socket listening at path, waiting until deadline while
    // its queue is full. As Error::FromErrno when nobody listens there.
    static Result<LocalSocket> Connect(const std::string& path, Clock::time_point deadline);

    // The next connection waiting on a listening socket from a process of the
    // user's own; an invalid socket when none waits. One of another user's is
    // closed unanswered.
    LocalSocket AcceptOwn();

    enum class Received
    {
        Some,    // bytes were appended
        Nothing, // nothing has come yet
        Closed,  // the other end closed or failed
    };
    // Appends what has come, at most room bytes, without waiting.
    Received Receive(std::string& to, std::size_t room);
    // Waits until deadline for bytes (or the other end's close); false when
    // none came in time.
    bool WaitToReceive(Clock::time_point deadline);
    // Writes every byte, waiting until deadline for room; false when it could not.
    bool Send(const std::string& bytes, Clock::time_point deadline);

    bool valid() const { return m_fd >= 0; }
    // For an event loop to watch; stays owned.
    int fd() const { return m_fd; }

private:
    explicit LocalSocket(int fd) : m_fd(fd) {}
    void release();

    int m_fd = -1;
    // Set on a listening socket: its name, removed with it.
    std::string m_path;
    FileSystem* m_fs = nullptr;
};

} // namespace patapata
