#pragma once

#include "store/os/FileSystem.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace patapata::test {

// The kinds of call a FileSystem makes, one for each of its functions.
enum class FsCall
{
    Open,
    Read,
    Pread,
    Write,
    Fsync,
    Close,
    Fstat,
    Ftruncate,
    Flock,
    Stat,
    Lstat,
    Chmod,
    Truncate,
    Rename,
    RenameNoReplace,
    RenameExchange,
    Link,
    Unlink,
    Mkdir,
    Rmdir,
    Readlink,
    ListFolder,
    Realpath,
    TouchNow
};

const char* Name(FsCall kind);

// One call as the store made it.
struct FsCallRecord
{
    int index = 0; // 1 for the first call made through this file system
    FsCall kind = FsCall::Open;
    std::string path;     // for calls on a descriptor, the path it was opened with
    std::string target;   // rename and link: the new name
    bool writing = false; // opened for writing, or a call on such a descriptor
};

std::string Describe(const FsCallRecord& call);

// What exFAT and FAT refuse, as a fault: both kinds of no-replace publish (a
// hard link, a rename without replace) and the rename that trades two names.
int NoLinks(const FsCallRecord& call);

// Wraps another file system (the real one by default), records every call and
// fails the calls its fault chooses: the chosen call is not made (a failed
// close still releases the descriptor) and returns the errno chosen.
class FaultyFileSystem final : public FileSystem
{
public:
    // The errno to fail a call with, or 0 to make it.
    using Fault = std::function<int(const FsCallRecord& call)>;

    explicit FaultyFileSystem(FileSystem& inner = FileSystem::Real()) : m_inner(inner) {}

    // Fails the n-th call (counted from 1), of any kind, with err.
    void failAt(int n, int err);
    // Fails each call fault chooses.
    void failWhen(Fault fault) { m_fault = std::move(fault); }
    void failNothing() { m_fault = {}; }

    const std::vector<FsCallRecord>& calls() const { return m_calls; }
    // The call failed last, or null.
    const FsCallRecord* failed() const { return m_failed < 0 ? nullptr : &m_calls[m_failed]; }

    int open(const std::string& path, int flags, mode_t mode, int& fd) override;
    int read(int fd, char* to, std::size_t room, std::size_t& got) override;
    int pread(int fd, char* to, std::size_t room, off_t offset, std::size_t& got) override;
    int write(int fd, const char* from, std::size_t size, std::size_t& written) override;
    int fsync(int fd) override;
    int close(int fd) override;
    int fstat(int fd, struct stat& st) override;
    int ftruncate(int fd, off_t length) override;
    int flock(int fd, int operation) override;
    int stat(const std::string& path, struct stat& st) override;
    int lstat(const std::string& path, struct stat& st) override;
    int chmod(const std::string& path, mode_t mode) override;
    int touchNow(const std::string& path) override;
    int truncate(const std::string& path, off_t length) override;
    int rename(const std::string& from, const std::string& to) override;
    int renameNoReplace(const std::string& from, const std::string& to) override;
    int renameExchange(const std::string& from, const std::string& to) override;
    int link(const std::string& from, const std::string& to) override;
    int unlink(const std::string& path) override;
    int mkdir(const std::string& path, mode_t mode) override;
    int rmdir(const std::string& path) override;
    int readlink(const std::string& path, std::string& target) override;
    int listFolder(const std::string& path, std::vector<std::string>& names) override;
    int realpath(const std::string& path, std::string& resolved) override;

private:
    struct Descriptor
    {
        std::string path;
        bool writing = false;
    };
    // Records the call; the errno to fail it with, or 0.
    int enter(FsCall kind, const std::string& path, const std::string& target = {},
              bool writing = false);
    int enterFd(FsCall kind, int fd);

    FileSystem& m_inner;
    Fault m_fault;
    std::vector<FsCallRecord> m_calls;
    std::map<int, Descriptor> m_open;
    int m_failed = -1;
};

} // namespace patapata::test
