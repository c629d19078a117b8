#pragma once

#include "store/os/FileSystem.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace patapata::test {

// Nanoseconds since the epoch, as a machine's clock tells them.
using Clock = std::function<std::int64_t()>;

// A whole disk in memory behind the store's port, for simulations of many
// machines in one process: files and folders as nodes with inode numbers,
// link counts, modes and times, descriptors with offsets and flock locks,
// and the errnos of POSIX (Linux where POSIX leaves a choice). Times come
// from a clock the test sets. No symbolic links: readlink says EINVAL of any
// node. One thread at a time; no call blocks (a lock held elsewhere is
// EWOULDBLOCK whether or not LOCK_NB is asked).
class MemoryFileSystem : public FileSystem
{
public:
    // The clock starts at 0 and moves only when the test moves it.
    MemoryFileSystem();
    ~MemoryFileSystem() override;
    MemoryFileSystem(const MemoryFileSystem&) = delete;
    MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;

    // The clock of calls made straight on this object (not through a ClockedView).
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // Bits cleared from the mode of every file and folder made (022 to begin with).
    void setUmask(mode_t mask) { m_umask = mask & 0777; }
    // exFAT's and FAT's refusals: link and renameNoReplace fail with EPERM and
    // EINVAL, renameExchange with EINVAL.
    void setNoLinks(bool noLinks) { m_noLinks = noLinks; }
    // Makes the folder at path (and those above it) the top of a device of its
    // own: what is made below it gets st_dev dev, and a rename or a link
    // between devices fails with EXDEV.
    void MountDevice(const std::string& path, dev_t dev);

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

    // --- Straight access for a sync engine and the checks (no descriptor) ---
    // What one name holds.
    struct Entry
    {
        bool folder = false;
        std::int64_t mtime = 0; // ns
        std::int64_t ctime = 0; // ns
        ino_t ino = 0;
        const std::string* bytes = nullptr; // a file's, valid until the next change
    };
    std::optional<Entry> look(const std::string& path) const;
    // A regular file's bytes; nothing for a folder or no file.
    std::optional<std::string> bytes(const std::string& path) const;
    bool exists(const std::string& path) const { return look(path).has_value(); }
    // The names in a folder, sorted; none when it is no folder.
    std::vector<std::string> names(const std::string& path) const;
    // Every file and folder below root (not root itself), parents first, by
    // their paths relative to root ("memodata/3.txt").
    void ForEachBelow(const std::string& root,
                      const std::function<void(const std::string&, const Entry&)>& each) const;
    // Puts a new file (a new inode, as a rename of a finished temporary
    // leaves) at path with these bytes and modification time, replacing a
    // file there and making the folders above it (mode 0777 less the umask).
    // False when a folder is in the way.
    bool PutFile(const std::string& path, std::string_view bytes, std::int64_t mtime);
    // Sets a file's modification time in place (the same inode), as utimensat does.
    bool SetMtime(const std::string& path, std::int64_t mtime);
    // Makes a folder and those above it; false when a file is in the way.
    bool MakeFolders(const std::string& path);
    // Removes a file, or a folder with all in it; false when nothing was there.
    bool Remove(const std::string& path);
    // Descriptors open now (a leak shows here).
    std::size_t openDescriptors() const;
    // Closes every descriptor in fds (those a killed process held), dropping their locks.
    void CloseAll(const std::vector<int>& fds);

private:
    friend class ClockedView;
    struct Node;
    struct Open;
    using NodePtr = std::shared_ptr<Node>;

    std::int64_t now() const;
    void touch(Node& node, bool content);
    int resolve(std::string_view path, Node*& node) const;
    int resolveParent(std::string_view path, Node*& folder, std::string& name,
                      bool* slash = nullptr) const;
    Open* descriptor(int fd);
    NodePtr makeNode(bool folder, mode_t mode, const Node& parent);
    int openExisting(Node& node, int flags, int& fd);
    int create(const std::string& path, int flags, mode_t mode, int& fd);
    int newDescriptor(NodePtr node, int flags);
    int renameWith(const std::string& from, const std::string& to, int how);
    void fill(const Node& node, struct stat& st) const;

    NodePtr m_root;
    std::vector<std::unique_ptr<Open>> m_open; // index fd - kFirstFd
    Clock m_clock;
    const Clock* m_active = nullptr;
    ino_t m_nextIno = 2;
    mode_t m_umask = 022;
    bool m_noLinks = false;
};

// One process's view of a MemoryFileSystem: its calls take their times from
// this clock (a machine's skewed clock), and it keeps the descriptors it
// opened, so a process killed drops them all (and its locks) at once.
class ClockedView final : public FileSystem
{
public:
    ClockedView(MemoryFileSystem& fs, Clock clock) : m_fs(fs), m_clock(std::move(clock)) {}
    ~ClockedView() override { Kill(); }
    ClockedView(const ClockedView&) = delete;
    ClockedView& operator=(const ClockedView&) = delete;

    MemoryFileSystem& disk() const { return m_fs; }
    std::int64_t now() const { return m_clock(); }
    // Closes every descriptor this view opened, as the end of a process does.
    void Kill();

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

    // MemoryFileSystem::PutFile, SetMtime, Remove and MakeFolders at this view's time.
    bool PutFile(const std::string& path, std::string_view bytes, std::int64_t mtime);
    bool SetMtime(const std::string& path, std::int64_t mtime);
    bool Remove(const std::string& path);
    bool MakeFolders(const std::string& path);

private:
    // Runs call with this view's clock as the disk's.
    template <typename Call> auto at(Call call)
    {
        const Clock* before = m_fs.m_active;
        m_fs.m_active = &m_clock;
        auto result = call();
        m_fs.m_active = before;
        return result;
    }

    MemoryFileSystem& m_fs;
    Clock m_clock;
    std::vector<int> m_fds;
};

} // namespace patapata::test
