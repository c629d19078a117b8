#include "store/os/FileIo.h"

#include "store/os/Paths.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace patapata::fileio {

namespace {

// Writes all of bytes, going on after short writes.
int writeAll(FileSystem& fs, int fd, std::string_view bytes)
{
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        std::size_t n = 0;
        if (int e = fs.write(fd, p, left, n))
            return e;
        p += n;
        left -= n;
    }
    return 0;
}

// Reads want bytes at offset, going on after short reads (POSIX allows them);
// EIO when the file ends first.
int preadAll(FileSystem& fs, int fd, char* to, std::size_t want, off_t offset)
{
    std::size_t got = 0;
    while (got < want) {
        std::size_t n = 0;
        if (int e = fs.pread(fd, to + got, want - got, offset + static_cast<off_t>(got), n))
            return e;
        if (n == 0)
            return EIO;
        got += n;
    }
    return 0;
}

// Closes a descriptor on a path where the close no longer matters: the outcome
// is decided already.
void release(FileSystem& fs, int fd)
{
    (void)fs.close(fd);
}

// Opens a regular file for reading; a folder or a FIFO is never a text file,
// and reading a FIFO could block forever.
int openRegular(FileSystem& fs, const std::string& path, struct stat& st, Error& error,
                int moreFlags = 0)
{
    int fd = -1;
    if (int e = fs.open(path, O_RDONLY | O_NONBLOCK | moreFlags, 0, fd)) {
        error = Error::FromErrno(path, e);
        return -1;
    }
    int e = fs.fstat(fd, st);
    if (e == 0 && !S_ISREG(st.st_mode))
        e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (e != 0) {
        release(fs, fd);
        error = Error::FromErrno(path, e);
        return -1;
    }
    return fd;
}

// Opens a private file for reading: never through a link, and only the user's.
int openPrivate(FileSystem& fs, const std::string& path, struct stat& st, Error& error)
{
    const int fd = openRegular(fs, path, st, error, O_NOFOLLOW);
    if (fd < 0 || st.st_uid == ::geteuid())
        return fd;
    release(fs, fd);
    error = Error::FromErrno(path, EACCES);
    return -1;
}

// Reads at most maxBytes from an open file into a buffer of firstSize to
// begin with, which doubles as it fills; closes fd either way.
Result<std::string> readOpened(FileSystem& fs, int fd, const std::string& path,
                               std::size_t maxBytes, std::size_t firstSize)
{
    std::string out(std::min(firstSize, maxBytes), '\0');
    std::size_t got = 0;
    while (got < maxBytes) {
        if (got == out.size())
            out.resize(std::min(maxBytes, std::max<std::size_t>(out.size() * 2, 1)));
        std::size_t n = 0;
        if (int e = fs.read(fd, out.data() + got, out.size() - got, n)) {
            release(fs, fd);
            return Error::FromErrno(path, e);
        }
        if (n == 0)
            break;
        got += n;
    }
    release(fs, fd);
    out.resize(got);
    return out;
}

Result<std::string> readFrom(FileSystem& fs, const std::string& path, std::size_t maxBytes)
{
    struct stat st;
    Error error;
    int fd = openRegular(fs, path, st, error);
    if (fd < 0)
        return error;
    // One byte past the size it had: the read that finds the end needs no second buffer.
    const std::size_t want = std::min<std::size_t>(maxBytes, static_cast<std::size_t>(st.st_size));
    return readOpened(fs, fd, path, maxBytes, want + 1);
}

// A name in the same folder as path that no other writer uses.
std::string tempPathFor(const std::string& path)
{
    static std::atomic<unsigned> counter{0};
    const std::size_t slash = path.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, nameStart) + "." + path.substr(nameStart) + ".tmp" +
           std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

// Creates a fresh temporary file beside path, open for writing.
Result<std::string> createTemp(FileSystem& fs, const std::string& path, int& fd, mode_t mode = 0666)
{
    std::string temp;
    fd = -1;
    int e = 0;
    // A crashed run may have left a temporary file of the same name.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = tempPathFor(path);
        e = fs.open(temp, O_WRONLY | O_CREAT | O_EXCL, mode, fd);
        if (e != 0 && e != EEXIST)
            break;
    }
    if (fd >= 0)
        return temp;
    if (e != EEXIST)
        return Error::FromErrno(path, e);
    // A clash of temporary names says nothing about the target: never FileExists.
    Error error = Error::FromErrno(temp, e);
    error.code = ErrorCode::Io;
    return error;
}

// Syncs and closes a temporary file that holds its bytes; removes it on failure.
Status finishTemp(FileSystem& fs, const std::string& path, const std::string& temp, int fd)
{
    int e = fs.fsync(fd);
    if (e != 0) {
        release(fs, fd);
        (void)fs.unlink(temp);
        return Error::FromErrno(path, e);
    }
    if ((e = fs.close(fd)) != 0) {
        (void)fs.unlink(temp);
        return Error::FromErrno(path, e);
    }
    return Ok();
}

// Writes bytes into a fresh temporary file beside path, synced and closed.
Result<std::string> writeTemp(FileSystem& fs, const std::string& path, std::string_view bytes,
                              mode_t mode = 0666)
{
    int fd = -1;
    auto temp = createTemp(fs, path, fd, mode);
    if (!temp)
        return temp.error();
    if (int e = writeAll(fs, fd, bytes)) {
        release(fs, fd);
        (void)fs.unlink(*temp);
        return Error::FromErrno(path, e);
    }
    if (Status s = finishTemp(fs, path, *temp, fd); !s)
        return s.error();
    return temp;
}

// The file a name stands for: the name itself, or the final target of a
// symbolic link (a relative target read from the link's folder). A link that
// cannot be read, or a loop, leaves the name as it is found.
std::string followLinks(FileSystem& fs, const std::string& path)
{
    std::string at = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st;
        if (fs.lstat(at, st) != 0 || !S_ISLNK(st.st_mode))
            return at;
        std::string target;
        if (fs.readlink(at, target) != 0 || target.empty())
            return at;
        at = IsAbsolutePath(target) ? target : JoinPath(FolderOf(at), target);
    }
    return at;
}

} // namespace

bool IsTemporaryNameOf(std::string_view temporary, std::string_view name)
{
    // ".NAME.tmp", matched piece by piece.
    constexpr std::string_view kTmp = ".tmp";
    if (temporary.size() <= 1 + name.size() + kTmp.size() || temporary[0] != '.' ||
        temporary.substr(1, name.size()) != name ||
        temporary.substr(1 + name.size(), kTmp.size()) != kTmp)
        return false;
    std::string_view rest = temporary.substr(1 + name.size() + kTmp.size());
    const std::size_t dash = rest.find('-');
    auto digits = [](std::string_view t) {
        return !t.empty() &&
               std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return dash != std::string_view::npos && digits(rest.substr(0, dash)) &&
           digits(rest.substr(dash + 1));
}

std::string FolderOf(const std::string& path)
{
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string CanonicalFolder(FileSystem& fs, const std::string& folder)
{
    std::string real;
    return fs.realpath(folder, real) == 0 ? real : folder;
}

Status SyncFolder(FileSystem& fs, const std::string& folder)
{
    int fd = -1;
    if (int e = fs.open(folder, O_RDONLY | O_DIRECTORY, 0, fd))
        return Error::FromErrno(folder, e);
    int e = fs.fsync(fd);
    release(fs, fd);
    if (e != 0)
        return Error::FromErrno(folder, e);
    return Ok();
}

Result<std::string> ReadWholeFile(FileSystem& fs, const std::string& path)
{
    return readFrom(fs, path, static_cast<std::size_t>(-1));
}

Result<std::string> ReadFileHead(FileSystem& fs, const std::string& path, std::size_t maxBytes)
{
    return readFrom(fs, path, maxBytes);
}

namespace {

// FNV-1a, the same in every run.
struct Fnv
{
    std::uint64_t hash = 14695981039346656037ull;
    void mix(const char* bytes, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i) {
            hash ^= static_cast<unsigned char>(bytes[i]);
            hash *= 1099511628211ull;
        }
    }
};

} // namespace

namespace {

// The print of a file of size bytes from its first and last edge bytes.
std::uint64_t fingerprintOf(std::uint64_t size, std::string_view head, std::string_view tail)
{
    Fnv fnv;
    fnv.mix(reinterpret_cast<const char*>(&size), sizeof size);
    fnv.mix(head.data(), head.size());
    fnv.mix(tail.data(), tail.size());
    return fnv.hash;
}

// Reads up to want bytes at offset, fewer where the file ends; got the count.
int preadUpTo(FileSystem& fs, int fd, char* to, std::size_t want, off_t offset, std::size_t& got)
{
    got = 0;
    while (got < want) {
        std::size_t n = 0;
        if (int e = fs.pread(fd, to + got, want - got, offset + static_cast<off_t>(got), n))
            return e;
        if (n == 0)
            break;
        got += n;
    }
    return 0;
}

} // namespace

std::uint64_t FingerprintBytes(std::string_view bytes, std::size_t edgeBytes)
{
    const std::size_t tail = bytes.size() > edgeBytes ? bytes.size() - edgeBytes : 0;
    return fingerprintOf(bytes.size(), bytes.substr(0, edgeBytes), bytes.substr(tail, edgeBytes));
}

Result<std::string> ReadFileHeadWithStat(FileSystem& fs, const std::string& path,
                                         std::size_t maxBytes, bool noFollow, struct stat& st)
{
    Error error;
    int fd = openRegular(fs, path, st, error, noFollow ? O_NOFOLLOW : 0);
    if (fd < 0)
        return error;
    // As much as the file held when it was opened: what st says of it.
    const std::size_t want = std::min<std::size_t>(maxBytes, static_cast<std::size_t>(st.st_size));
    return readOpened(fs, fd, path, want, want);
}

Result<std::uint64_t> FingerprintFile(FileSystem& fs, const std::string& path,
                                      std::size_t edgeBytes)
{
    struct stat st;
    Error error;
    int fd = openRegular(fs, path, st, error);
    if (fd < 0)
        return error;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t tail = size > edgeBytes ? size - edgeBytes : 0;
    std::string edges(2 * edgeBytes, '\0');
    std::size_t headGot = 0;
    std::size_t tailGot = 0;
    int e = preadUpTo(fs, fd, edges.data(), edgeBytes, 0, headGot);
    if (e == 0)
        e = preadUpTo(fs, fd, edges.data() + edgeBytes, edgeBytes, static_cast<off_t>(tail),
                      tailGot);
    release(fs, fd);
    if (e != 0)
        return Error::FromErrno(path, e);
    const std::string_view all = edges;
    return fingerprintOf(size, all.substr(0, headGot), all.substr(edgeBytes, tailGot));
}

Result<std::string> ReadBoundedFile(FileSystem& fs, const std::string& path, std::size_t maxBytes)
{
    // One byte past the bound tells a file larger than it, whatever its size said.
    auto bytes = readFrom(fs, path, maxBytes + 1);
    if (bytes && bytes->size() > maxBytes)
        return Error::FromErrno(path, EFBIG);
    return bytes;
}

Result<FileBuffer> ReadFileInPieces(FileSystem& fs, const std::string& path, std::size_t maxBytes,
                                    std::size_t pieceBytes, const OnAllThreads& onAll,
                                    const std::function<void(std::size_t, std::string_view)>& piece,
                                    bool privateFile)
{
    struct stat st;
    Error error;
    int fd = privateFile ? openPrivate(fs, path, st, error) : openRegular(fs, path, st, error);
    if (fd < 0)
        return error;
    const auto size = static_cast<std::uintmax_t>(st.st_size);
    if (size > maxBytes) {
        release(fs, fd);
        return Error::FromErrno(path, EFBIG);
    }
    FileBuffer buffer;
    buffer.size = static_cast<std::size_t>(size);
    buffer.data.reset(new char[std::max<std::size_t>(buffer.size, 1)]);
    pieceBytes = std::max<std::size_t>(pieceBytes, 1);
    const std::size_t pieces = (buffer.size + pieceBytes - 1) / pieceBytes;
    std::atomic<std::size_t> next{0};
    std::atomic<int> failed{0};
    // Fresh memory is faulted in as it is read: spread over threads, that
    // costs a fraction of one thread's time.
    auto work = [&] {
        for (;;) {
            const std::size_t k = next.fetch_add(1);
            if (k >= pieces || failed.load(std::memory_order_relaxed))
                return;
            const std::size_t from = k * pieceBytes;
            const std::size_t end = std::min(buffer.size, from + pieceBytes);
            for (std::size_t at = from; at < end;) {
                std::size_t got = 0;
                int e = fs.pread(fd, buffer.data.get() + at, end - at, static_cast<off_t>(at), got);
                if (e == 0 && got == 0)
                    e = EAGAIN;
                if (e != 0) {
                    int none = 0;
                    failed.compare_exchange_strong(none, e);
                    return;
                }
                at += got;
            }
            piece(k, std::string_view(buffer.data.get() + from, end - from));
        }
    };
    if (onAll)
        onAll(work);
    else
        work();
    release(fs, fd);
    if (const int e = failed.load())
        return Error::FromErrno(path, e);
    return buffer;
}

Result<LogLines> ReadFileLines(FileSystem& fs, const std::string& path, FileMark* mark,
                               struct stat* seen)
{
    struct stat st;
    Error error;
    int fd = openRegular(fs, path, st, error);
    if (fd < 0)
        return error;
    if (seen)
        *seen = st;
    // More than a line's place can address: not a log this program wrote, and
    // refused before its buffer is made.
    if (static_cast<std::uintmax_t>(st.st_size) >= LogLines::kMaxBytes) {
        release(fs, fd);
        return Error::FromErrno(path, EFBIG);
    }
    // Read straight into the list's one buffer, split chunk by chunk.
    LogLines::Builder lines(static_cast<std::size_t>(st.st_size));
    for (;;) {
        std::size_t room = 0;
        char* to = lines.room(kReadChunk, room);
        if (room == 0) {
            // It grew past that while being read.
            release(fs, fd);
            return Error::FromErrno(path, EFBIG);
        }
        std::size_t n = 0;
        if (int e = fs.read(fd, to, room, n)) {
            release(fs, fd);
            return Error::FromErrno(path, e);
        }
        if (n == 0)
            break;
        if (mark)
            mark->append(std::string_view(to, n));
        lines.commit(n);
    }
    release(fs, fd);
    if (mark)
        mark->known = true;
    return std::move(lines).finish();
}

namespace {

// An error about the file a link stands for, told by the name the caller gave.
Error byGivenName(Error error, const std::string& file, const std::string& path)
{
    if (error.path == file)
        error.path = path;
    return error;
}

// Renames a synced temporary file over file (path as the caller names it).
Result<Written> renameTemp(FileSystem& fs, const std::string& temp, const std::string& file,
                           const std::string& path)
{
    if (int e = fs.rename(temp, file)) {
        (void)fs.unlink(temp);
        return Error::FromErrno(path, e);
    }
    // The new content is in place; a failing folder sync still means it may not
    // survive a crash, so it is told apart.
    if (Status s = SyncFolder(fs, FolderOf(file)); !s)
        return Written::Unconfirmed(s.error());
    return Written::Synced();
}

// renameTemp, keeping the old file's permissions and asking stillAsRead.
Result<Written> replaceWithTemp(FileSystem& fs, const std::string& temp, const std::string& file,
                                const std::string& path,
                                const std::function<bool()>& stillAsRead = {})
{
    // The replacement keeps the permissions the user gave the old file.
    struct stat old;
    if (fs.stat(file, old) == 0 && S_ISREG(old.st_mode))
        (void)fs.chmod(temp, old.st_mode & 07777);
    // Asked as late as can be: what changes after this is replaced unseen.
    if (stillAsRead && !stillAsRead()) {
        (void)fs.unlink(temp);
        return Error::Of(ErrorCode::FileChanged, path);
    }
    return renameTemp(fs, temp, file, path);
}

// Whether two looks at a name saw one file as it was: the same file, size and
// modification time (not the change time: a rename moves it).
bool sameFileAsSeen(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// A file system without the trade of two names (FAT, exFAT, FUSE, NFS).
bool noExchange(int e)
{
    return e == EINVAL || e == ENOSYS || e == EOPNOTSUPP;
}

// Bounds the trades back while other programs keep renaming files in.
constexpr int kTradesBack = 4;

// After a trade took out of file something other than the file read (or
// what it took out could not be looked at): trades the names again until the
// newest file another program put at file holds it, each file that comes out
// to temp and was at file before (ours, or one a later file replaced)
// removed; FileChanged. Only a program renaming a file in between two trades
// makes more than one. When not even the first trade back can be made, ours
// holds the name: written, unconfirmed, what it took out left at temp.
Result<Written> tradeBack(FileSystem& fs, const std::string& temp, const std::string& file,
                          const std::string& path, std::vector<struct stat> seen)
{
    for (int trade = 0; trade < kTradesBack; ++trade) {
        if (int e = fs.renameExchange(temp, file)) {
            // The other program's file goes back all the same, over ours.
            if (fs.rename(temp, file) == 0)
                return Error::Of(ErrorCode::FileChanged, path);
            if (trade == 0)
                return Written::Unconfirmed(Error::FromErrno(path, e));
            return Error::FromErrno(path, e);
        }
        struct stat out;
        if (fs.lstat(temp, out) != 0)
            return Error::Of(ErrorCode::FileChanged, path);
        for (const struct stat& before : seen)
            if (sameFileAsSeen(before, out)) {
                (void)fs.unlink(temp);
                return Error::Of(ErrorCode::FileChanged, path);
            }
        // A file renamed in since the last trade: the newest, back to the name next.
        seen.push_back(out);
    }
    return Error::Of(ErrorCode::FileChanged, path);
}

} // namespace

Result<std::string> ReadPrivateFile(FileSystem& fs, const std::string& path, std::size_t maxBytes)
{
    struct stat st;
    Error error;
    const int fd = openPrivate(fs, path, st, error);
    if (fd < 0)
        return error;
    // Refused by its size first; one byte past the bound tells one that grew.
    if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
        release(fs, fd);
        return Error::FromErrno(path, EFBIG);
    }
    auto bytes = readOpened(fs, fd, path, maxBytes + 1, static_cast<std::size_t>(st.st_size) + 1);
    if (bytes && bytes->size() > maxBytes)
        return Error::FromErrno(path, EFBIG);
    return bytes;
}

Result<Written> WritePrivateFile(FileSystem& fs, const std::string& path, std::string_view bytes)
{
    if (Status made = MakePrivateFolder(fs, FolderOf(path)); !made)
        return made.error();
    // A rename replaces a link or a FIFO itself; a folder has to go first.
    struct stat st;
    if (fs.lstat(path, st) == 0 && S_ISDIR(st.st_mode))
        if (int e = fs.rmdir(path))
            return Error::FromErrno(path, e);
    // O_EXCL: the temporary is a new file, never one planted under its name.
    auto temp = writeTemp(fs, path, bytes, 0600);
    if (!temp)
        return temp.error();
    return renameTemp(fs, *temp, path, path);
}

Result<Written> ReplaceFileAsRead(FileSystem& fs, const std::string& path, std::string_view bytes,
                                  const IsFileRead& isRead)
{
    const std::string file = followLinks(fs, path);
    auto temp = writeTemp(fs, file, bytes);
    if (!temp)
        return byGivenName(temp.error(), file, path);
    struct stat old;
    if (fs.stat(file, old) == 0 && S_ISREG(old.st_mode))
        (void)fs.chmod(*temp, old.st_mode & 07777);
    struct stat ours;
    if (int e = fs.lstat(*temp, ours)) {
        (void)fs.unlink(*temp);
        return Error::FromErrno(path, e);
    }
    if (!isRead(file, false)) {
        (void)fs.unlink(*temp);
        return Error::Of(ErrorCode::FileChanged, path);
    }
    int e = fs.renameExchange(*temp, file);
    if (noExchange(e)) {
        // Looked at a moment ago: the rename follows at once.
        e = fs.rename(*temp, file);
    } else if (e == 0) {
        // What the trade took out of the name is at temp now: the file read, or
        // one another program put there since the look.
        struct stat out;
        if (fs.lstat(*temp, out) != 0)
            return tradeBack(fs, *temp, file, path, {ours});
        if (!isRead(*temp, true))
            return tradeBack(fs, *temp, file, path, {ours, out});
        // The new file is in place either way; a removal that fails twice
        // leaves the old one under the temporary name.
        if (fs.unlink(*temp) != 0)
            (void)fs.unlink(*temp);
    } else if (e == ENOENT) {
        // The name is gone since the look: nothing to trade with.
        (void)fs.unlink(*temp);
        return Error::Of(ErrorCode::FileChanged, path);
    }
    if (e != 0) {
        (void)fs.unlink(*temp);
        return Error::FromErrno(path, e);
    }
    if (Status s = SyncFolder(fs, FolderOf(file)); !s)
        return Written::Unconfirmed(s.error());
    return Written::Synced();
}

Result<Written> WriteFileAtomic(FileSystem& fs, const std::string& path, std::string_view bytes,
                                const std::function<bool()>& stillAsRead, mode_t mode)
{
    // A linked file (into a sync folder, say) is rewritten where it lives.
    const std::string file = followLinks(fs, path);
    auto temp = writeTemp(fs, file, bytes, mode);
    if (!temp)
        return byGivenName(temp.error(), file, path);
    return replaceWithTemp(fs, *temp, file, path, stillAsRead);
}

int UnlinkCopyOf(FileSystem& fs, const std::string& copy, const std::string& source)
{
    auto mine = ReadWholeFile(fs, source);
    if (!mine)
        return mine.error().sysErrno ? mine.error().sysErrno : EIO;
    auto there = ReadWholeFile(fs, copy);
    if (!there)
        return there.isFileMissing() ? 0 : (there.error().sysErrno ? there.error().sysErrno : EIO);
    if (*there != *mine)
        return EEXIST;
    return fs.unlink(copy);
}

Status AppendToFile(FileSystem& fs, const std::string& path, std::string_view bytes,
                    std::string* appended, FileMark* whole)
{
    // Not blocking: a FIFO put in the file's place must not hang the program.
    int fd = -1;
    if (int e = fs.open(path, O_RDWR | O_APPEND | O_NONBLOCK, 0, fd))
        return Error::FromErrno(path, e);
    struct stat st;
    if (int e = fs.fstat(fd, st)) {
        release(fs, fd);
        return Error::FromErrno(path, e);
    }
    if (!S_ISREG(st.st_mode)) {
        release(fs, fd);
        return Error::FromErrno(path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    }
    // A file saved without a final line end would glue the bytes onto its last
    // line. A lone LF does not end a line of the program's own files.
    std::string out;
    if (st.st_size > 0) {
        char tail[2] = {0, 0};
        const off_t from = st.st_size >= 2 ? st.st_size - 2 : 0;
        const std::size_t want = static_cast<std::size_t>(st.st_size - from);
        if (int e = preadAll(fs, fd, tail, want, from)) {
            release(fs, fd);
            return Error::FromErrno(path, e);
        }
        const char last = tail[want - 1];
        const bool ended = last == '\r' || (last == '\n' && want == 2 && tail[0] == '\r');
        if (!ended)
            out = "\r\n";
    }
    out.append(bytes);
    int e = writeAll(fs, fd, out);
    if (e == 0)
        e = fs.fsync(fd);
    if (e != 0) {
        // Cut back whatever part of the line reached the file.
        const bool cutBack = fs.ftruncate(fd, st.st_size) == 0;
        if (cutBack)
            (void)fs.fsync(fd);
        release(fs, fd);
        Error error = Error::FromErrno(path, e);
        return cutBack ? error : error.at(Step::CutBackAppend);
    }
    if (whole) {
        // Another program may have replaced the file since its owner last read
        // it: what this append made is known only from the file itself.
        std::string all(static_cast<std::size_t>(st.st_size) + out.size(), '\0');
        *whole = preadAll(fs, fd, all.data(), all.size(), 0) == 0 ? FileMark::Of(all) : FileMark();
    }
    if ((e = fs.close(fd)) != 0) {
        Error error = Error::FromErrno(path, e);
        return fs.truncate(path, st.st_size) == 0 ? error : error.at(Step::CutBackAppend);
    }
    if (appended)
        *appended = std::move(out);
    return Ok();
}

namespace {

// Copies an open source into an open temporary file, chunk by chunk; reading
// tells whether a failure was the source's.
int copyChunks(FileSystem& fs, int from, int to, bool& reading)
{
    std::string buffer(kCopyChunk, '\0');
    for (;;) {
        std::size_t got = 0;
        reading = true;
        if (int e = fs.read(from, buffer.data(), buffer.size(), got))
            return e;
        reading = false;
        if (got == 0)
            return 0;
        if (int e = writeAll(fs, to, std::string_view(buffer.data(), got)))
            return e;
    }
}

// link() and renameat2's no-replace rename fail so where a file system has no
// such call (exFAT and FAT give EPERM and EINVAL).
bool unsupported(int e)
{
    return e == EPERM || e == EOPNOTSUPP || e == ENOSYS || e == EINVAL || e == EMLINK;
}

// Moves a synced temporary file to a name that must not exist yet: by link()
// first, or by the no-replace rename first (renamed tells it moved, so the
// temporary name is gone).
int publishTemp(FileSystem& fs, const std::string& temp, const std::string& target,
                bool renameFirst = false, bool* renamed = nullptr)
{
    int e = renameFirst ? fs.renameNoReplace(temp, target) : fs.link(temp, target);
    if (e == 0 || !unsupported(e)) {
        if (renamed)
            *renamed = e == 0 && renameFirst;
        return e;
    }
    e = renameFirst ? fs.link(temp, target) : fs.renameNoReplace(temp, target);
    if (e == 0 || !unsupported(e)) {
        if (renamed)
            *renamed = e == 0 && !renameFirst;
        return e;
    }
    if (renamed)
        *renamed = true;
    // Neither exists here: the name is reserved (failing when taken) and the
    // copy renamed over the reservation; a crash between the two leaves an
    // empty reserved file, which the next store skips as a taken name.
    int fd = -1;
    if ((e = fs.open(target, O_WRONLY | O_CREAT | O_EXCL, 0666, fd)) != 0)
        return e;
    (void)fs.close(fd);
    if ((e = fs.rename(temp, target)) != 0)
        (void)fs.unlink(target);
    return e;
}

} // namespace

int RenameNoReplace(FileSystem& fs, const std::string& from, const std::string& to)
{
    const int e = fs.renameNoReplace(from, to);
    if (!unsupported(e))
        return e;
    struct stat st;
    if (const int l = fs.lstat(to, st); l != ENOENT)
        return l == 0 ? EEXIST : l;
    return fs.rename(from, to);
}

Result<Written> PublishCopy(FileSystem& fs, const std::string& source, const std::string& target,
                            bool& published, std::string* temporaryLeft)
{
    published = false;
    struct stat st;
    Error error;
    const int from = openRegular(fs, source, st, error);
    if (from < 0)
        return error;
    // Early refusal; the publish below is what makes it safe against a race.
    struct stat taken;
    if (fs.lstat(target, taken) == 0) {
        release(fs, from);
        return Error::FromErrno(target, EEXIST);
    }
    int to = -1;
    auto temp = createTemp(fs, target, to);
    if (!temp) {
        release(fs, from);
        return temp.error();
    }
    bool reading = false;
    const int e = copyChunks(fs, from, to, reading);
    release(fs, from);
    if (e != 0) {
        release(fs, to);
        (void)fs.unlink(*temp);
        return Error::FromErrno(reading ? source : target, e);
    }
    if (Status s = finishTemp(fs, target, *temp, to); !s)
        return s.error();
    const int linkError = publishTemp(fs, *temp, target);
    // After link() this is a second name of the memo, after a failure the only
    // copy; after a rename it is gone already.
    const int unlinkError = fs.unlink(*temp);
    if (linkError != 0)
        return Error::FromErrno(target, linkError);
    published = true;
    if (unlinkError != 0 && unlinkError != ENOENT && temporaryLeft)
        *temporaryLeft = *temp;
    if (Status s = SyncFolder(fs, FolderOf(target)); !s)
        return Written::Unconfirmed(s.error());
    return Written::Synced();
}

Result<Written> WriteNewFile(FileSystem& fs, const std::string& path, std::string_view bytes)
{
    const std::string file = followLinks(fs, path);
    auto temp = writeTemp(fs, file, bytes);
    if (!temp)
        return byGivenName(temp.error(), file, path);
    // The rename first: it leaves no second name to remove.
    bool renamed = false;
    const int e = publishTemp(fs, *temp, file, true, &renamed);
    // After link() a second name of the file, after a failure the only copy.
    if (e != 0 || !renamed)
        (void)fs.unlink(*temp);
    if (e != 0)
        return byGivenName(Error::FromErrno(file, e), file, path);
    if (Status s = SyncFolder(fs, FolderOf(file)); !s)
        return Written::Unconfirmed(s.error());
    return Written::Synced();
}

Result<Written> CopyFileAtomic(FileSystem& fs, const std::string& source, const std::string& target)
{
    struct stat st;
    Error error;
    const int from = openRegular(fs, source, st, error);
    if (from < 0)
        return error;
    const std::string file = followLinks(fs, target);
    int to = -1;
    auto temp = createTemp(fs, file, to);
    if (!temp) {
        release(fs, from);
        return byGivenName(temp.error(), file, target);
    }
    bool reading = false;
    const int e = copyChunks(fs, from, to, reading);
    release(fs, from);
    if (e != 0) {
        release(fs, to);
        (void)fs.unlink(*temp);
        return Error::FromErrno(reading ? source : target, e);
    }
    if (Status s = finishTemp(fs, file, *temp, to); !s)
        return byGivenName(s.error(), file, target);
    return replaceWithTemp(fs, *temp, file, target);
}

Status MakeFolders(FileSystem& fs, const std::string& folder, mode_t mode)
{
    std::vector<std::string> missing;
    std::string at = folder;
    for (;;) {
        struct stat st;
        if (const int e = fs.stat(at, st); e == 0) {
            if (!S_ISDIR(st.st_mode))
                return Error::FromErrno(at, ENOTDIR);
            break;
        } else if (e != ENOENT) {
            return Error::FromErrno(at, e);
        }
        missing.push_back(at);
        while (at.size() > 1 && at.back() == '/')
            at.pop_back();
        const std::size_t slash = at.find_last_of('/');
        if (slash == std::string::npos || slash == 0)
            break;
        at.resize(slash);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        const int e = fs.mkdir(*it, mode);
        if (e == 0)
            continue;
        // Another process may have made it meanwhile; something else in its place is no folder.
        struct stat st;
        if (e != EEXIST || fs.stat(*it, st) != 0 || !S_ISDIR(st.st_mode))
            return Error::FromErrno(*it, e == EEXIST ? ENOTDIR : e);
    }
    return Ok();
}

Status MakePrivateFolders(FileSystem& fs, const std::string& folder)
{
    return MakeFolders(fs, folder, 0700);
}

Status MakePrivateFolder(FileSystem& fs, const std::string& folder)
{
    if (Status made = MakePrivateFolders(fs, folder); !made)
        return made;
    // A folder made by an older run or another umask is closed again; one of
    // another user's is never written in.
    struct stat st;
    if (int e = fs.stat(folder, st))
        return Error::FromErrno(folder, e);
    if (!S_ISDIR(st.st_mode))
        return Error::FromErrno(folder, ENOTDIR);
    if (st.st_uid != ::geteuid())
        return Error::FromErrno(folder, EACCES);
    if ((st.st_mode & 077) != 0)
        if (int e = fs.chmod(folder, 0700))
            return Error::FromErrno(folder, e);
    return Ok();
}

} // namespace patapata::fileio
