#include "store/os/LocalSocket.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace patapata {

namespace {

// The address of path; false when it is too long for one (sun_path with its NUL).
bool addressOf(const std::string& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

int newSocket()
{
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

// Waits until deadline for events on fd; false on timeout or failure.
bool waitFor(int fd, short events, LocalSocket::Clock::time_point deadline)
{
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - LocalSocket::Clock::now());
        pollfd p = {fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

bool sameUser(int fd)
{
    struct ucred peer = {};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

} // namespace

LocalSocket::LocalSocket(LocalSocket&& other) noexcept
    : m_fd(other.m_fd), m_path(std::move(other.m_path)), m_fs(other.m_fs)
{
    other.m_fd = -1;
    other.m_path.clear();
}

LocalSocket& LocalSocket::operator=(LocalSocket&& other) noexcept
{
    if (this != &other) {
        release();
        m_fd = other.m_fd;
        m_path = std::move(other.m_path);
        m_fs = other.m_fs;
        other.m_fd = -1;
        other.m_path.clear();
    }
    return *this;
}

LocalSocket::~LocalSocket()
{
    release();
}

void LocalSocket::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_path.empty())
        (void)m_fs->unlink(m_path);
    m_fd = -1;
    m_path.clear();
}

Result<LocalSocket> LocalSocket::Listen(const std::string& path, FileSystem& fs)
{
    sockaddr_un address;
    if (!addressOf(path, address))
        return Error::FromErrno(path, ENAMETOOLONG);
    // A dead copy's socket, or anything else at the name, would make bind fail.
    if (const int e = fs.unlink(path); e != 0 && e != ENOENT)
        return Error::FromErrno(path, e);
    LocalSocket socket(newSocket());
    if (!socket.valid())
        return Error::FromErrno(path, errno);
    if (::bind(socket.m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return Error::FromErrno(path, errno);
    // From here the name is the socket's, removed with it.
    socket.m_path = path;
    socket.m_fs = &fs;
    if (const int e = fs.chmod(path, 0600))
        return Error::FromErrno(path, e);
    if (::listen(socket.m_fd, SOMAXCONN) != 0)
        return Error::FromErrno(path, errno);
    return socket;
}

Result<LocalSocket> LocalSocket::Connect(const std::string& path, Clock::time_point deadline)
{
    sockaddr_un address;
    if (!addressOf(path, address))
        return Error::FromErrno(path, ENAMETOOLONG);
    LocalSocket socket(newSocket());
    if (!socket.valid())
        return Error::FromErrno(path, errno);
    // A full queue says EAGAIN at once (no EINPROGRESS on this kind of socket):
    // asked again until the deadline.
    for (;;) {
        if (::connect(socket.m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
            0)
            return socket;
        const int e = errno;
        if (e == EINTR)
            continue;
        if (e != EAGAIN || Clock::now() >= deadline)
            return Error::FromErrno(path, e);
        ::usleep(1000);
    }
}

LocalSocket LocalSocket::AcceptOwn()
{
    for (;;) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // A connection that went away before it was taken is passed over.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return {};
        }
        LocalSocket connection(fd);
        if (sameUser(fd))
            return connection;
    }
}

LocalSocket::Received LocalSocket::Receive(std::string& to, std::size_t room)
{
    if (room == 0)
        return Received::Nothing;
    const std::size_t had = to.size();
    to.resize(had + room);
    ssize_t got;
    do
        got = ::recv(m_fd, to.data() + had, room, 0);
    while (got < 0 && errno == EINTR);
    to.resize(had + static_cast<std::size_t>(std::max<ssize_t>(0, got)));
    if (got > 0)
        return Received::Some;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return Received::Nothing;
    return Received::Closed;
}

bool LocalSocket::WaitToReceive(Clock::time_point deadline)
{
    return waitFor(m_fd, POLLIN, deadline);
}

bool LocalSocket::Send(const std::string& bytes, Clock::time_point deadline)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n >= 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN || !waitFor(m_fd, POLLOUT, deadline))
            return false;
    }
    return true;
}

} // namespace patapata
