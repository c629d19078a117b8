#include "store/os/FolderEvents.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace patapata {

namespace {

// File systems whose every change passes through this kernel, so inotify sees
// it. Network and FUSE ones are left out: a change made elsewhere is silent.
bool reportsEveryChange(const struct statfs& fs)
{
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC: // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case 0x2FC12FC1: // zfs
    case 0x7366746E: // ntfs3
    case REISERFS_SUPER_MAGIC:
    case 0x3153464A: // jfs
        return true;
    default:
        return false;
    }
}

constexpr std::uint32_t kEntryEvents =
    IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr std::uint32_t kLostEvents =
    IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

class InotifyFolderEvents final : public FolderEvents
{
public:
    explicit InotifyFolderEvents(FileSystem& fs) : m_fs(fs) {}
    ~InotifyFolderEvents() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool Watch(const std::string& folder) override
    {
        drop();
        if (m_fd < 0)
            m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd < 0)
            return false;
        m_folder = folder;
        struct stat before;
        if (m_fs.lstat(folder, before) != 0 || !S_ISDIR(before.st_mode))
            return false;
        struct statfs fs;
        if (::statfs(folder.c_str(), &fs) != 0 || !reportsEveryChange(fs))
            return false;
        m_watch = ::inotify_add_watch(m_fd, folder.c_str(),
                                      kEntryEvents | kLostEvents | IN_ONLYDIR | IN_DONT_FOLLOW);
        if (m_watch < 0)
            return false;
        // The folder watched must be the one examined, not one put in its place.
        m_device = before.st_dev;
        m_inode = before.st_ino;
        if (!samePlace()) {
            drop();
            return false;
        }
        return true;
    }

    FolderChanges Take() override
    {
        FolderChanges changes;
        if (m_watch < 0) {
            changes.lost = true;
            return changes;
        }
        alignas(struct inotify_event) std::array<char, 64 * 1024> buffer;
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            if (got <= 0) {
                changes.lost = true;
                break;
            }
            for (ssize_t at = 0; at < got;) {
                const auto* event =
                    reinterpret_cast<const struct inotify_event*>(buffer.data() + at);
                if (event->mask & IN_Q_OVERFLOW)
                    changes.lost = true;
                else if (event->wd != m_watch)
                    ; // left from a watch dropped before
                else if (event->mask & kLostEvents)
                    changes.lost = true;
                else if (event->len > 0)
                    changes.names.emplace_back(event->name, ::strnlen(event->name, event->len));
                at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            }
        }
        // A folder above this one renamed leaves the watch running on a folder
        // the store no longer reaches by its path.
        if (!changes.lost && !samePlace())
            changes.lost = true;
        if (changes.lost) {
            drop();
            changes.names.clear();
        }
        return changes;
    }

private:
    bool samePlace() const
    {
        struct stat now;
        return m_fs.lstat(m_folder, now) == 0 && now.st_dev == m_device && now.st_ino == m_inode;
    }

    // Ends the watch and forgets what its queue still holds.
    void drop()
    {
        if (m_watch >= 0)
            ::inotify_rm_watch(m_fd, m_watch);
        m_watch = -1;
        if (m_fd >= 0) {
            std::array<char, 4096> buffer;
            while (::read(m_fd, buffer.data(), buffer.size()) > 0) {
            }
        }
    }

    FileSystem& m_fs;
    int m_fd = -1;
    int m_watch = -1;
    std::string m_folder;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

} // namespace

std::unique_ptr<FolderEvents> FolderEvents::MakeReal(FileSystem& fs)
{
    return std::make_unique<InotifyFolderEvents>(fs);
}

} // namespace patapata
