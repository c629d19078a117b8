#include "support/MemoryFileSystem.h"
#include "store/MemoStore.h"
#include "store/os/FileIo.h"
#include "store/os/ProgramLock.h"
#include "support/FaultyFileSystem.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>

namespace patapata {
namespace {

using test::ClockedView;
using test::MemoryFileSystem;
using test::TestFolder;

// Both disks hold the same tree under the same path: the real one is the judge.
struct TwoDisks
{
    TwoDisks()
    {
        ::umask(022);
        memory.MakeFolders(dir.path());
    }
    FileSystem& real = FileSystem::Real();
    TestFolder dir;
    MemoryFileSystem memory;
    std::string at(const std::string& relative) const { return dir.path() + "/" + relative; }
};

// A misuse of each call, set up by plain calls, with the errno Linux gives.
struct Misuse
{
    const char* what;
    int expected;
    std::function<int(FileSystem&, const std::function<std::string(const char*)>&)> call;
};

int makeFile(FileSystem& fs, const std::string& path)
{
    int fd = -1;
    if (int e = fs.open(path, O_WRONLY | O_CREAT, 0644, fd))
        return e;
    return fs.close(fd);
}

TEST(MemoryFileSystem, EachCallFailsAsLinuxDoes)
{
    const std::vector<Misuse> cases = {
        {"open missing", ENOENT,
         [](FileSystem& fs, auto at) {
             int fd;
             return fs.open(at("none"), O_RDONLY, 0, fd);
         }},
        {"open in missing folder", ENOENT,
         [](FileSystem& fs, auto at) {
             int fd;
             return fs.open(at("none/f"), O_WRONLY | O_CREAT, 0644, fd);
         }},
        {"open O_EXCL taken", EEXIST,
         [](FileSystem& fs, auto at) {
             int fd;
             (void)makeFile(fs, at("f"));
             return fs.open(at("f"), O_WRONLY | O_CREAT | O_EXCL, 0644, fd);
         }},
        {"open folder for writing", EISDIR,
         [](FileSystem& fs, auto at) {
             int fd;
             (void)fs.mkdir(at("d"), 0755);
             return fs.open(at("d"), O_WRONLY, 0, fd);
         }},
        {"open file as folder", ENOTDIR,
         [](FileSystem& fs, auto at) {
             int fd;
             (void)makeFile(fs, at("f"));
             return fs.open(at("f"), O_RDONLY | O_DIRECTORY, 0, fd);
         }},
        {"open below a file", ENOTDIR,
         [](FileSystem& fs, auto at) {
             int fd;
             (void)makeFile(fs, at("f"));
             return fs.open(at("f/g"), O_RDONLY, 0, fd);
         }},
        {"open file with a slash", ENOTDIR,
         [](FileSystem& fs, auto at) {
             int fd;
             (void)makeFile(fs, at("f"));
             return fs.open(at("f/"), O_RDONLY, 0, fd);
         }},
        {"read closed", EBADF,
         [](FileSystem& fs, auto) {
             char c;
             std::size_t got;
             return fs.read(999, &c, 1, got);
         }},
        {"read write-only", EBADF,
         [](FileSystem& fs, auto at) {
             int fd;
             (void)fs.open(at("f"), O_WRONLY | O_CREAT, 0644, fd);
             char c;
             std::size_t got;
             const int e = fs.read(fd, &c, 1, got);
             (void)fs.close(fd);
             return e;
         }},
        {"read a folder", EISDIR,
         [](FileSystem& fs, auto at) {
             int fd;
             (void)fs.open(at(""), O_RDONLY | O_DIRECTORY, 0, fd);
             char c;
             std::size_t got;
             const int e = fs.read(fd, &c, 1, got);
             (void)fs.close(fd);
             return e;
         }},
        {"pread before the start", EINVAL,
         [](FileSystem& fs, auto at) {
             int fd;
             (void)fs.open(at("f"), O_RDWR | O_CREAT, 0644, fd);
             char c;
             std::size_t got;
             const int e = fs.pread(fd, &c, 1, -1, got);
             (void)fs.close(fd);
             return e;
         }},
        {"write read-only", EBADF,
         [](FileSystem& fs, auto at) {
             int fd;
             (void)makeFile(fs, at("f"));
             (void)fs.open(at("f"), O_RDONLY, 0, fd);
             std::size_t n;
             const int e = fs.write(fd, "x", 1, n);
             (void)fs.close(fd);
             return e;
         }},
        {"fsync closed", EBADF, [](FileSystem& fs, auto) { return fs.fsync(999); }},
        {"close twice", EBADF,
         [](FileSystem& fs, auto at) {
             int fd;
             (void)fs.open(at("f"), O_WRONLY | O_CREAT, 0644, fd);
             (void)fs.close(fd);
             return fs.close(fd);
         }},
        {"fstat closed", EBADF,
         [](FileSystem& fs, auto) {
             struct stat st;
             return fs.fstat(999, st);
         }},
        {"ftruncate read-only", EINVAL,
         [](FileSystem& fs, auto at) {
             int fd;
             (void)makeFile(fs, at("f"));
             (void)fs.open(at("f"), O_RDONLY, 0, fd);
             const int e = fs.ftruncate(fd, 0);
             (void)fs.close(fd);
             return e;
         }},
        {"flock taken", EWOULDBLOCK,
         [](FileSystem& fs, auto at) {
             int a, b;
             (void)fs.open(at("f"), O_RDWR | O_CREAT, 0644, a);
             (void)fs.open(at("f"), O_RDWR, 0, b);
             (void)fs.flock(a, LOCK_EX | LOCK_NB);
             const int e = fs.flock(b, LOCK_SH | LOCK_NB);
             (void)fs.close(a);
             (void)fs.close(b);
             return e;
         }},
        {"flock bad operation", EINVAL,
         [](FileSystem& fs, auto at) {
             int fd;
             (void)fs.open(at("f"), O_RDWR | O_CREAT, 0644, fd);
             const int e = fs.flock(fd, 0);
             (void)fs.close(fd);
             return e;
         }},
        {"stat missing", ENOENT,
         [](FileSystem& fs, auto at) {
             struct stat st;
             return fs.stat(at("none"), st);
         }},
        {"lstat below a file", ENOTDIR,
         [](FileSystem& fs, auto at) {
             struct stat st;
             (void)makeFile(fs, at("f"));
             return fs.lstat(at("f/g"), st);
         }},
        {"chmod missing", ENOENT,
         [](FileSystem& fs, auto at) { return fs.chmod(at("none"), 0600); }},
        {"truncate folder", EISDIR,
         [](FileSystem& fs, auto at) {
             (void)fs.mkdir(at("d"), 0755);
             return fs.truncate(at("d"), 0);
         }},
        {"rename missing", ENOENT,
         [](FileSystem& fs, auto at) { return fs.rename(at("none"), at("g")); }},
        {"rename file over folder", EISDIR,
         [](FileSystem& fs, auto at) {
             (void)makeFile(fs, at("f"));
             (void)fs.mkdir(at("d"), 0755);
             return fs.rename(at("f"), at("d"));
         }},
        {"rename folder over file", ENOTDIR,
         [](FileSystem& fs, auto at) {
             (void)makeFile(fs, at("f"));
             (void)fs.mkdir(at("d"), 0755);
             return fs.rename(at("d"), at("f"));
         }},
        {"rename over full folder", ENOTEMPTY,
         [](FileSystem& fs, auto at) {
             (void)fs.mkdir(at("d"), 0755);
             (void)fs.mkdir(at("e"), 0755);
             (void)makeFile(fs, at("e/f"));
             return fs.rename(at("d"), at("e"));
         }},
        {"rename folder into itself", EINVAL,
         [](FileSystem& fs, auto at) {
             (void)fs.mkdir(at("d"), 0755);
             return fs.rename(at("d"), at("d/e"));
         }},
        {"renameNoReplace taken", EEXIST,
         [](FileSystem& fs, auto at) {
             (void)makeFile(fs, at("f"));
             (void)makeFile(fs, at("g"));
             return fs.renameNoReplace(at("f"), at("g"));
         }},
        {"renameExchange with nothing", ENOENT,
         [](FileSystem& fs, auto at) {
             (void)makeFile(fs, at("f"));
             return fs.renameExchange(at("f"), at("none"));
         }},
        {"link taken", EEXIST,
         [](FileSystem& fs, auto at) {
             (void)makeFile(fs, at("f"));
             (void)makeFile(fs, at("g"));
             return fs.link(at("f"), at("g"));
         }},
        {"link a folder", EPERM,
         [](FileSystem& fs, auto at) {
             (void)fs.mkdir(at("d"), 0755);
             return fs.link(at("d"), at("e"));
         }},
        {"unlink missing", ENOENT, [](FileSystem& fs, auto at) { return fs.unlink(at("none")); }},
        {"unlink folder", EISDIR,
         [](FileSystem& fs, auto at) {
             (void)fs.mkdir(at("d"), 0755);
             return fs.unlink(at("d"));
         }},
        {"mkdir taken", EEXIST,
         [](FileSystem& fs, auto at) {
             (void)makeFile(fs, at("f"));
             return fs.mkdir(at("f"), 0755);
         }},
        {"mkdir in missing folder", ENOENT,
         [](FileSystem& fs, auto at) { return fs.mkdir(at("none/d"), 0755); }},
        {"rmdir full", ENOTEMPTY,
         [](FileSystem& fs, auto at) {
             (void)fs.mkdir(at("d"), 0755);
             (void)makeFile(fs, at("d/f"));
             return fs.rmdir(at("d"));
         }},
        {"rmdir file", ENOTDIR,
         [](FileSystem& fs, auto at) {
             (void)makeFile(fs, at("f"));
             return fs.rmdir(at("f"));
         }},
        {"readlink a file", EINVAL,
         [](FileSystem& fs, auto at) {
             std::string target;
             (void)makeFile(fs, at("f"));
             return fs.readlink(at("f"), target);
         }},
        {"list a file", ENOTDIR,
         [](FileSystem& fs, auto at) {
             std::vector<std::string> names;
             (void)makeFile(fs, at("f"));
             return fs.listFolder(at("f"), names);
         }},
        {"realpath missing", ENOENT,
         [](FileSystem& fs, auto at) {
             std::string out;
             return fs.realpath(at("none/.."), out);
         }},
    };
    for (const Misuse& c : cases) {
        TwoDisks disks;
        const auto at = [&](const char* name) { return disks.at(name); };
        EXPECT_EQ(c.call(disks.real, at), c.expected) << "real: " << c.what;
        EXPECT_EQ(c.call(disks.memory, at), c.expected) << "memory: " << c.what;
        EXPECT_EQ(disks.memory.openDescriptors(), 0u) << c.what;
    }
}

// What a disk shows of the tree: each name with its kind, size, mode, link
// count and bytes, to compare with the real one's.
std::string Shown(FileSystem& fs, const std::string& root, const std::string& relative = "")
{
    std::vector<std::string> names;
    if (fs.listFolder(root + relative, names) != 0)
        return "?";
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& name : names) {
        const std::string path = root + relative + "/" + name;
        struct stat st;
        (void)fs.lstat(path, st);
        out += relative + "/" + name + " " + std::to_string(st.st_mode) + " " +
               std::to_string(st.st_nlink);
        if (S_ISDIR(st.st_mode)) {
            out += "\n" + Shown(fs, root, relative + "/" + name);
        } else {
            auto bytes = fileio::ReadWholeFile(fs, path);
            out += " [" + (bytes ? *bytes : std::string("?")) + "]\n";
        }
    }
    return out;
}

// Random calls on a few names, made on both disks: the same errno, the same
// bytes read and the same tree after each call.
TEST(MemoryFileSystem, RandomCallsMatchTheKernel)
{
    const std::vector<std::string> names = {"a", "b", "d", "d/a", "d/e", "d/e/b", "a/x", "d/"};
    const std::vector<int> opens = {O_RDONLY,
                                    O_WRONLY | O_CREAT,
                                    O_RDWR | O_CREAT,
                                    O_WRONLY | O_CREAT | O_EXCL,
                                    O_RDWR | O_TRUNC,
                                    O_WRONLY | O_APPEND | O_CREAT,
                                    O_RDONLY | O_DIRECTORY};
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        TwoDisks disks;
        std::mt19937_64 rng(seed);
        // Each open descriptor: the real one and the memory one.
        std::vector<std::pair<int, int>> fds;
        auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
        for (int call = 0; call < 200; ++call) {
            const std::string a = disks.at(pick(names));
            const std::string b = disks.at(pick(names));
            const int kind = static_cast<int>(rng() % 14);
            std::string what = std::to_string(kind) + " " + a + " " + b;
            int got[2] = {0, 0};
            std::string out[2];
            FileSystem* sides[2] = {&disks.real, &disks.memory};
            const std::size_t which = fds.empty() ? 0 : rng() % fds.size();
            const int flags = opens[rng() % opens.size()];
            const std::string text = std::string(1 + rng() % 5, static_cast<char>('a' + call % 26));
            const off_t offset = static_cast<off_t>(rng() % 8);
            const int lock = (rng() % 2 ? LOCK_EX : LOCK_SH) | LOCK_NB;
            int opened[2] = {-1, -1};
            for (int side = 0; side < 2; ++side) {
                FileSystem& fs = *sides[side];
                const int fd = fds.empty() ? -1 : (side ? fds[which].second : fds[which].first);
                std::size_t n = 0;
                char buffer[16] = {};
                std::vector<std::string> list;
                switch (kind) {
                case 0:
                    got[side] = fs.open(a, flags, 0644, opened[side]);
                    break;
                case 1:
                    got[side] = fd < 0 ? 0 : fs.write(fd, text.data(), text.size(), n);
                    break;
                case 2:
                    got[side] = fd < 0 ? 0 : fs.read(fd, buffer, sizeof buffer, n);
                    out[side].assign(buffer, n);
                    break;
                case 3:
                    got[side] = fd < 0 ? 0 : fs.pread(fd, buffer, 3, offset, n);
                    out[side].assign(buffer, n);
                    break;
                case 4:
                    got[side] = fd < 0 ? 0 : fs.ftruncate(fd, offset);
                    break;
                case 5:
                    got[side] = fd < 0 ? 0 : fs.flock(fd, lock);
                    break;
                case 6:
                    got[side] = fs.rename(a, b);
                    break;
                case 7:
                    got[side] = fs.renameNoReplace(a, b);
                    break;
                case 8:
                    got[side] = fs.renameExchange(a, b);
                    break;
                case 9:
                    got[side] = fs.link(a, b);
                    break;
                case 10:
                    got[side] = fs.unlink(a);
                    break;
                case 11:
                    got[side] = fs.mkdir(a, 0755);
                    break;
                case 12:
                    got[side] = fs.rmdir(a);
                    break;
                default:
                    got[side] = fs.listFolder(a, list);
                    std::sort(list.begin(), list.end());
                    for (const auto& name : list)
                        out[side] += name + "/";
                    break;
                }
            }
            ASSERT_EQ(got[0], got[1]) << "seed " << seed << " call " << call << ": " << what;
            ASSERT_EQ(out[0], out[1]) << "seed " << seed << " call " << call << ": " << what;
            if (kind == 0 && got[0] == 0)
                fds.emplace_back(opened[0], opened[1]);
            if (kind == 13 && !fds.empty() && rng() % 2) {
                (void)disks.real.close(fds[which].first);
                (void)disks.memory.close(fds[which].second);
                fds.erase(fds.begin() + static_cast<long>(which));
            }
            ASSERT_EQ(Shown(disks.real, disks.dir.path()), Shown(disks.memory, disks.dir.path()))
                << "seed " << seed << " call " << call << ": " << what;
        }
        for (auto [real, memory] : fds) {
            (void)disks.real.close(real);
            (void)disks.memory.close(memory);
        }
        EXPECT_EQ(disks.memory.openDescriptors(), 0u);
    }
}

TEST(MemoryFileSystem, InodesLinksAndTimesFollowTheCalls)
{
    MemoryFileSystem disk;
    std::int64_t clock = 1'000'000'000'123;
    ClockedView early(disk, [&] { return clock - 5'000'000'000; });
    ClockedView late(disk, [&] { return clock; });
    ASSERT_EQ(early.mkdir("/m", 0777), 0);
    int fd = -1;
    ASSERT_EQ(early.open("/m/a", O_WRONLY | O_CREAT, 0666, fd), 0);
    std::size_t n = 0;
    ASSERT_EQ(early.write(fd, "abc", 3, n), 0);
    ASSERT_EQ(early.close(fd), 0);
    struct stat a;
    ASSERT_EQ(early.stat("/m/a", a), 0);
    EXPECT_EQ(a.st_mode, S_IFREG | 0644u);
    EXPECT_EQ(a.st_size, 3);
    EXPECT_EQ(a.st_mtim.tv_sec, 995);
    EXPECT_EQ(a.st_mtim.tv_nsec, 123);
    // A second name, then a rename over it from the other clock: the same file, its change time
    // moved.
    ASSERT_EQ(late.link("/m/a", "/m/b"), 0);
    ASSERT_EQ(late.stat("/m/a", a), 0);
    EXPECT_EQ(a.st_nlink, 2u);
    EXPECT_EQ(a.st_ctim.tv_sec, 1000);
    EXPECT_EQ(a.st_mtim.tv_sec, 995);
    ASSERT_EQ(late.open("/m/c", O_WRONLY | O_CREAT, 0600, fd), 0);
    ASSERT_EQ(late.close(fd), 0);
    struct stat c;
    ASSERT_EQ(late.stat("/m/c", c), 0);
    ASSERT_EQ(late.rename("/m/c", "/m/b"), 0);
    struct stat b;
    ASSERT_EQ(late.stat("/m/b", b), 0);
    EXPECT_EQ(b.st_ino, c.st_ino);
    EXPECT_NE(b.st_ino, a.st_ino);
    ASSERT_EQ(late.stat("/m/a", a), 0);
    EXPECT_EQ(a.st_nlink, 1u);
    // An unlinked file open still reads; the process's end closes what it held.
    ASSERT_EQ(early.open("/m/a", O_RDONLY, 0, fd), 0);
    ASSERT_EQ(late.unlink("/m/a"), 0);
    char buffer[4] = {};
    ASSERT_EQ(early.read(fd, buffer, sizeof buffer, n), 0);
    EXPECT_EQ(std::string(buffer, n), "abc");
    int lockFd = -1;
    ASSERT_EQ(early.open("/m/b", O_RDWR, 0, lockFd), 0);
    ASSERT_EQ(early.flock(lockFd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(disk.openDescriptors(), 2u);
    early.Kill();
    EXPECT_EQ(disk.openDescriptors(), 0u);
    ASSERT_EQ(late.open("/m/b", O_RDWR, 0, lockFd), 0);
    EXPECT_EQ(late.flock(lockFd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(late.close(lockFd), 0);
    // Devices: a rename between them is refused as the kernel refuses it.
    disk.MountDevice("/home", 77);
    EXPECT_EQ(late.rename("/m/b", "/home/b"), EXDEV);
    ASSERT_EQ(late.stat("/home", a), 0);
    EXPECT_EQ(a.st_dev, 77u);
}

// The store's own roads over the memory disk: settings, the working memo, a
// store, the log, a delete, the private files and the lock, with and
// without the calls exFAT lacks.
TEST(MemoryFileSystem, CarriesTheStore)
{
    for (bool noLinks : {false, true}) {
        MemoryFileSystem disk;
        disk.setNoLinks(noLinks);
        std::int64_t clock = 1'700'000'000'000'000'000;
        ClockedView view(disk, [&] { return clock += 1000; });
        disk.MakeFolders("/m1/prog");
        MemoStore store("/m1/prog", PathStyle::Posix, view);
        auto lock = ProgramLock::Acquire("/m1/prog", view);
        ASSERT_TRUE(lock);
        {
            ClockedView other(disk, [&] { return clock; });
            auto second = ProgramLock::Acquire("/m1/prog", other);
            ASSERT_FALSE(second);
            EXPECT_EQ(second.error().code, ErrorCode::LockHeld);
        }
        ASSERT_TRUE(store.WriteDefaultSettings());
        ASSERT_TRUE(store.PrepareDataFolder());
        for (int memo = 0; memo < 3; ++memo) {
            ASSERT_TRUE(store.ResetWorkingMemo());
            disk.PutFile("/m1/prog/memowork.txt", "title " + std::to_string(memo) + "\r\n", clock);
            ASSERT_TRUE(store.TakeNextMemoNumber());
            const std::string entry =
                "24/01/02\tt" + std::to_string(memo) + "\t" + store.NewMemoFileName;
            auto outcome = store.StoreWorkingMemo(store.NewMemoPath, entry);
            ASSERT_TRUE(outcome.copied && outcome.listed) << noLinks;
        }
        EXPECT_EQ(disk.bytes("/m1/prog/memodata/3.txt"), "title 1\r\n");
        auto lines = store.ReadLogLines();
        ASSERT_TRUE(lines);
        EXPECT_EQ(lines->size(), 4u);
        ASSERT_TRUE(store.DeleteMemoFile("3.txt"));
        ASSERT_TRUE(store.RemoveLogLines({{2, "24/01/02\tt1\t3.txt"}}));
        EXPECT_FALSE(disk.exists("/m1/prog/memodata/3.txt"));
        EXPECT_EQ(store.ReadLogLines()->size(), 3u);
        ASSERT_TRUE(store.ReplaceSetting(Setting::Title, "x"));
        EXPECT_EQ(*store.ReadSetting(Setting::Title), "x");
        ASSERT_TRUE(fileio::WritePrivateFile(view, "/m1/state/base", "base"));
        EXPECT_EQ(*fileio::ReadPrivateFile(view, "/m1/state/base", 100), "base");
        EXPECT_TRUE(store.RemoveLeftoverTemporaries());
        // Only the program's names are left: no temporary of any write.
        EXPECT_EQ(disk.names("/m1/prog"),
                  (std::vector<std::string>{"memo.ini", "memo.lock", "memodata", "memowork.txt"}));
        EXPECT_EQ(disk.names("/m1/prog/memodata"),
                  (std::vector<std::string>{"2.txt", "4.txt", "memo.csv"}));
        lock = ProgramLock();
        EXPECT_EQ(disk.openDescriptors(), 0u) << noLinks;
    }
}

// The store's writes over the memory disk survive a failure at each call in
// turn: the log holds its old bytes or its new, never a torn line.
TEST(MemoryFileSystem, FaultsOfEachCallReachTheStore)
{
    for (int failAt = 1;; ++failAt) {
        MemoryFileSystem disk;
        disk.MakeFolders("/p");
        test::FaultyFileSystem faulty(disk);
        MemoStore store("/p", PathStyle::Posix, faulty);
        ASSERT_TRUE(store.PrepareDataFolder());
        const std::string before = *disk.bytes("/p/memodata/memo.csv");
        faulty.failAt(static_cast<int>(faulty.calls().size()) + failAt, EIO);
        const auto appended = store.AppendLogEntry("24/01/02\tt\t1.txt");
        const std::string after = *disk.bytes("/p/memodata/memo.csv");
        EXPECT_TRUE(after == before || after == before + "24/01/02\tt\t1.txt\r\n") << failAt;
        EXPECT_EQ(disk.openDescriptors(), 0u) << failAt;
        if (!faulty.failed())
            break;
        EXPECT_TRUE(!appended || after != before) << failAt;
    }
}

// Not a timed test: a print of how many calls a second the disk makes, for the
// simulation's budget.
TEST(MemoryFileSystem, PrintsItsSpeed)
{
    MemoryFileSystem disk;
    disk.MakeFolders("/m1/prog/memodata");
    const auto start = std::chrono::steady_clock::now();
    std::size_t calls = 0;
    for (int round = 0; round < 20000; ++round) {
        const std::string path = "/m1/prog/memodata/" + std::to_string(round % 50) + ".txt";
        int fd = -1;
        std::size_t n = 0;
        struct stat st;
        (void)disk.open(path + ".tmp", O_WRONLY | O_CREAT | O_TRUNC, 0644, fd);
        (void)disk.write(fd, "24/01/02\ttitle\r\n", 16, n);
        (void)disk.fsync(fd);
        (void)disk.close(fd);
        (void)disk.rename(path + ".tmp", path);
        (void)disk.stat(path, st);
        calls += 6;
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::cout << "MemoryFileSystem: " << calls << " calls in " << ms << " ms, "
              << static_cast<long>(calls / std::max(ms, 1e-3)) << " calls/ms\n";
}

} // namespace
} // namespace patapata
