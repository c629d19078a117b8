#include "app/FreedesktopTrash.h"

#include "store/os/FileIo.h"
#include "store/os/Paths.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace patapata {

namespace {

using Moved = MemoTrash::Moved;
using Refusal = MemoTrash::Refusal;

// Sequential names first ("2.txt", "2 (2).txt", ...), then random ones: a full
// trash costs at most this many tries.
constexpr int kNumberedNames = 100;
constexpr int kRandomNames = 20;

Moved refused(Refusal why, std::string folder, int error)
{
    Moved moved;
    moved.why = why;
    moved.folder = std::move(folder);
    moved.sysErrno = error;
    return moved;
}

// The device stat reports, through fs.
FreedesktopTrash::DiskOf statDisk(FileSystem& fs)
{
    return [&fs](const std::string& path) -> std::optional<std::uint64_t> {
        struct stat st;
        if (fs.stat(path, st) != 0)
            return std::nullopt;
        return static_cast<std::uint64_t>(st.st_dev);
    };
}

// The disk a folder that may not exist yet will lie on: its nearest existing ancestor's.
std::optional<std::uint64_t> diskOfNearest(const FreedesktopTrash::DiskOf& diskOf, std::string path)
{
    for (;;) {
        if (const auto disk = diskOf(path))
            return disk;
        // FolderOf ends at "/" for a full path, at "." for a relative one.
        if (path == "/" || path == "." || path.empty())
            return std::nullopt;
        path = fileio::FolderOf(path);
    }
}

// Makes a private folder when missing. 0, or the errno of the failure (ENOTDIR
// for something else in its place). A link to a folder is taken only where
// followLink says so; where owned says so, the folder must be the user's.
int ensureFolder(FileSystem& fs, const std::string& path, bool followLink, bool owned)
{
    if (const int e = fs.mkdir(path, 0700); e != 0 && e != EEXIST)
        return e;
    struct stat st;
    if (const int e = followLink ? fs.stat(path, st) : fs.lstat(path, st))
        return e;
    if (!S_ISDIR(st.st_mode))
        return ENOTDIR;
    if (owned && st.st_uid != ::getuid())
        return EPERM;
    return 0;
}

std::string deletionDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    const std::size_t size = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return std::string(text, size);
}

// 0, or the errno of the failing call; the file is removed again on failure.
int writeInfo(FileSystem& fs, int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        std::size_t written = 0;
        if (const int e = fs.write(fd, bytes.data() + done, bytes.size() - done, written))
            return e;
        if (written == 0)
            return EIO;
        done += written;
    }
    // The info on disk before the file moves: a file in the trash without its
    // info cannot be restored from the file manager.
    if (const int e = fs.fsync(fd); e != 0 && e != EINVAL && e != EROFS)
        return e;
    return 0;
}

// The attempt-th name tried in the trash for a file named name.
std::string candidateName(const std::string& name, int attempt, std::mt19937& random)
{
    if (attempt == 0)
        return name;
    const auto dot = name.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : std::string();
    char tag[16];
    if (attempt < kNumberedNames)
        std::snprintf(tag, sizeof tag, " (%d)", attempt + 1);
    else
        std::snprintf(tag, sizeof tag, " (%08x)", static_cast<unsigned>(random()));
    return stem + tag + extension;
}

// Moves file into the trash folder trash (whose files and info folders exist),
// with infoPath as the info's Path= before escaping.
Moved moveInto(FileSystem& fs, const std::string& trash, const std::string& file,
               const std::string& infoPath)
{
    const std::string filesFolder = JoinPath(trash, "files");
    const std::string infoFolder = JoinPath(trash, "info");
    const std::string name = file.substr(file.find_last_of('/') + 1);
    const std::string info = "[Trash Info]\nPath=" + FreedesktopTrash::EscapedPath(infoPath) +
                             "\nDeletionDate=" + deletionDate() + "\n";
    std::mt19937 random(static_cast<unsigned>(std::random_device{}()) ^
                        static_cast<unsigned>(::getpid()));
    for (int attempt = 0; attempt < kNumberedNames + kRandomNames; ++attempt) {
        const std::string taken = candidateName(name, attempt, random);
        const std::string infoFile = JoinPath(infoFolder, taken + ".trashinfo");
        // The info is made first and exclusively: it reserves the name.
        int fd = -1;
        if (const int e = fs.open(infoFile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600, fd)) {
            if (e == EEXIST)
                continue;
            return refused(Refusal::TrashUnusable, infoFolder, e);
        }
        const int written = writeInfo(fs, fd, info);
        const int closed = fs.close(fd);
        if (const int e = written ? written : closed) {
            static_cast<void>(fs.unlink(infoFile));
            return refused(Refusal::TrashUnusable, infoFolder, e);
        }
        const std::string target = JoinPath(filesFolder, taken);
        int moved = fs.renameNoReplace(file, target);
        if (moved == EINVAL) {
            // A file system without RENAME_NOREPLACE: look first, then rename.
            struct stat st;
            moved = fs.lstat(target, st) == 0 ? EEXIST : fs.rename(file, target);
        }
        if (const int e = moved) {
            static_cast<void>(fs.unlink(infoFile));
            // A leftover file without its info holds the name: take another.
            if (e == EEXIST || e == ENOTEMPTY)
                continue;
            if (e == EACCES || e == EPERM || e == EROFS || e == ENOTDIR)
                return refused(Refusal::TrashUnusable, filesFolder, e);
            return refused(Refusal::MoveFailed, file, e);
        }
        Moved done;
        done.trashed = true;
        done.filePath = target;
        done.infoPath = infoFile;
        return done;
    }
    return refused(Refusal::TrashUnusable, infoFolder, EEXIST);
}

// 0 when the trash folder and its files and info folders are there (made when
// missing), else the errno of the failure; failed names the folder.
int prepareTrash(FileSystem& fs, const std::string& trash, bool followLinks, bool owned,
                 std::string& failed)
{
    for (const std::string& folder : {trash, JoinPath(trash, "files"), JoinPath(trash, "info")}) {
        if (const int e = ensureFolder(fs, folder, followLinks, owned)) {
            failed = folder;
            return e;
        }
    }
    return 0;
}

} // namespace

FreedesktopTrash::FreedesktopTrash(DataHome dataHome, FileSystem& fs)
    : FreedesktopTrash(std::move(dataHome), statDisk(fs), fs)
{}

FreedesktopTrash::FreedesktopTrash(DataHome dataHome, DiskOf diskOf, FileSystem& fs)
    : m_dataHome(std::move(dataHome)), m_diskOf(std::move(diskOf)), m_fs(fs)
{}

std::string FreedesktopTrash::EscapedPath(const std::string& path)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string escaped;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || byte == '/' || byte == '-' ||
                           byte == '_' || byte == '.' || byte == '!' || byte == '~' ||
                           byte == '*' || byte == '\'' || byte == '(' || byte == ')';
        if (plain) {
            escaped += c;
        } else {
            escaped += '%';
            escaped += hex[byte >> 4];
            escaped += hex[byte & 0xF];
        }
    }
    return escaped;
}

MemoTrash::Moved FreedesktopTrash::MoveToTrash(const std::string& path)
{
    if (path.empty() || path.back() == '/')
        return refused(Refusal::MoveFailed, path, EINVAL);
    // The folder's real path: the top of its disk is found by walking up it.
    std::string folder;
    if (const int e = m_fs.realpath(fileio::FolderOf(path), folder))
        return refused(Refusal::MoveFailed, path, e);
    const std::string file = JoinPath(folder, path.substr(path.find_last_of('/') + 1));
    const auto disk = m_diskOf(file);
    if (!disk)
        return refused(Refusal::MoveFailed, path, ENOENT);

    // The home trash takes the files of its own disk: a rename, never a copy.
    const std::string dataHome = m_dataHome();
    if (!dataHome.empty()) {
        const std::string homeTrash = JoinPath(dataHome, "Trash");
        if (diskOfNearest(m_diskOf, homeTrash) == disk) {
            // The user may have linked the data folder or the trash elsewhere.
            // mkdir -p, each folder made private to the user, as a desktop makes the data folder.
            if (Status made = fileio::MakePrivateFolders(m_fs, dataHome); !made)
                return refused(Refusal::TrashUnusable, dataHome, made.error().sysErrno);
            std::string failed;
            if (const int e = prepareTrash(m_fs, homeTrash, true, false, failed))
                return refused(Refusal::TrashUnusable, failed, e);
            if (m_diskOf(JoinPath(homeTrash, "files")) == disk)
                return moveInto(m_fs, homeTrash, file, file);
        }
    }

    // Else the trash of the file's own disk, at the top folder of that disk,
    // whose info names the file relative to the top, as the disk may be
    // mounted elsewhere next time.
    std::string top = folder;
    while (top != "/") {
        const std::string up = fileio::FolderOf(top);
        if (m_diskOf(up) != disk)
            break;
        top = up;
    }
    const std::string relative = file.substr(top == "/" ? 1 : top.size() + 1);
    const std::string uid = std::to_string(::getuid());
    std::string failed = JoinPath(top, ".Trash-" + uid);
    int error = ENOENT;
    // $top/.Trash counts only as a real folder with the sticky bit, made by the
    // disk's administrator for every user.
    const std::string shared = JoinPath(top, ".Trash");
    struct stat st;
    if (m_fs.lstat(shared, st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const std::string own = JoinPath(shared, uid);
        if ((error = prepareTrash(m_fs, own, false, true, failed)) == 0)
            return moveInto(m_fs, own, file, relative);
    }
    const std::string own = JoinPath(top, ".Trash-" + uid);
    if ((error = prepareTrash(m_fs, own, false, true, failed)) == 0)
        return moveInto(m_fs, own, file, relative);
    return refused(dataHome.empty() ? Refusal::NoHome : Refusal::NoTrashOnDisk, failed, error);
}

void FreedesktopTrash::ForgetInfo(const std::string& infoPath)
{
    // Only ever an info file of a trash, as MoveToTrash made it.
    constexpr std::string_view suffix = ".trashinfo";
    const std::size_t slash = infoPath.find_last_of('/');
    if (slash == std::string::npos || slash < 5 || infoPath.compare(slash - 5, 5, "/info") != 0 ||
        infoPath.size() <= slash + 1 + suffix.size() ||
        infoPath.compare(infoPath.size() - suffix.size(), suffix.size(), suffix) != 0)
        return;
    struct stat st;
    if (m_fs.lstat(infoPath, st) == 0 && S_ISREG(st.st_mode))
        static_cast<void>(m_fs.unlink(infoPath));
}

} // namespace patapata
