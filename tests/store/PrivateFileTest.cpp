// The files the program keeps for itself outside the synced folder: never
// written or read through a link, the user's alone, read with a bound.
#include "store/os/FileIo.h"
#include "support/CallFaults.h"
#include "support/ForwardingFileSystem.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace patapata {
namespace {

using test::TestFolder;

// Uses lstat so that a link shows as a link; with stat, a link to a regular file would pass the
// S_ISREG check below. If the call fails, the zeroed struct gives mode 0, which is no regular
// file.
mode_t modeOf(const std::string& path)
{
    struct stat st = {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

// Says a file or folder is another user's, as a neighbour's would be.
class ForeignOwner : public test::ForwardingFileSystem
{
public:
    explicit ForeignOwner(std::string path) : m_path(std::move(path)) {}
    // There is only a descriptor here, no path, so everything asked about through fstat looks
    // foreign; m_path narrows stat alone.
    int fstat(int fd, struct stat& st) override
    {
        return foreign(ForwardingFileSystem::fstat(fd, st), st);
    }
    int stat(const std::string& path, struct stat& st) override
    {
        return path == m_path ? foreign(ForwardingFileSystem::stat(path, st), st)
                              : ForwardingFileSystem::stat(path, st);
    }

private:
    // Changes the owner only in a successful answer and passes the error code on untouched. One
    // above the effective user id differs from whoever runs the test, so no second account is
    // needed.
    int foreign(int e, struct stat& st)
    {
        if (e == 0)
            st.st_uid = ::geteuid() + 1;
        return e;
    }
    std::string m_path;
};

TEST(PrivateFile, WhateverIsInItsPlaceIsReplacedNeverFollowed)
{
    struct Case
    {
        const char* name;
        // An ASSERT that fails in here leaves only the lambda, and the test goes on with the file
        // not planted.
        std::function<void(const TestFolder&, const std::string&)> plant;
        int readErrno; // what reading the planted thing says
    };
    // Each kind of obstacle has its own error. The link to nowhere must give ELOOP too, as ENOENT
    // would mean the link had been followed. Opening a FIFO to read normally waits for a writer,
    // so the read has to refuse it without hanging. Wide permissions alone do not stop a read,
    // hence the 0 in the last row.
    const Case cases[] = {
        {"a link to another file",
         [](const TestFolder& d, const std::string& file) {
             d.write("target", "theirs");
             ASSERT_EQ(::symlink(d.file("target").c_str(), file.c_str()), 0);
         },
         ELOOP},
        {"a link to nowhere",
         [](const TestFolder& d, const std::string& file) {
             ASSERT_EQ(::symlink(d.file("target").c_str(), file.c_str()), 0);
         },
         ELOOP},
        {"a FIFO",
         [](const TestFolder&, const std::string& file) {
             ASSERT_EQ(::mkfifo(file.c_str(), 0666), 0);
         },
         EINVAL},
        {"an empty folder",
         [](const TestFolder&, const std::string& file) {
             ASSERT_EQ(::mkdir(file.c_str(), 0755), 0);
         },
         EISDIR},
        {"a file readable by all",
         [](const TestFolder& d, const std::string& file) {
             d.write("home/patapata-note/log-1.csv", "old");
             ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder dir;
        // A folder an older run left open to all.
        ASSERT_EQ(::mkdir(dir.file("home").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(dir.file("home/patapata-note").c_str(), 0755), 0);
        const std::string file = dir.file("home/patapata-note/log-1.csv");
        c.plant(dir, file);
        auto read = fileio::ReadPrivateFile(FileSystem::Real(), file, 1024);
        if (c.readErrno) {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().sysErrno, c.readErrno);
        }

        // The write must succeed over every planted thing, even the empty folder, and tighten the
        // open folder from 0755 to 0700 along the way.
        ASSERT_TRUE(fileio::WritePrivateFile(FileSystem::Real(), file, "mine\r\n"));
        EXPECT_TRUE(S_ISREG(modeOf(file)));
        EXPECT_EQ(modeOf(file) & 07777, 0600u);
        EXPECT_EQ(modeOf(dir.file("home/patapata-note")) & 07777, 0700u);
        EXPECT_EQ(fileio::ReadPrivateFile(FileSystem::Real(), file, 1024).value(), "mine\r\n");
        // What a link pointed to is left as it was.
        EXPECT_EQ(dir.bytes("target"), c.name == std::string("a link to another file")
                                           ? std::optional<std::string>("theirs")
                                           : std::nullopt);
        // Only the file itself may remain, so neither a temporary nor the replaced object is left
        // beside it.
        EXPECT_EQ(dir.names("home/patapata-note"), std::set<std::string>{"log-1.csv"});
    }
}

TEST(PrivateFile, AnotherUsersFileOrFolderIsNeverTrusted)
{
    TestFolder dir;
    dir.makeFolder("home");
    dir.makeFolder("home/patapata-note");
    const std::string file = dir.file("home/patapata-note/log-1.csv");
    dir.write("home/patapata-note/log-1.csv", "planted");

    // The file on disk really belongs to the test's user, so the EACCES can come only from the
    // owner that the wrapper reports.
    ForeignOwner foreignFile(file);
    auto read = fileio::ReadPrivateFile(foreignFile, file, 1024);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().sysErrno, EACCES);

    ForeignOwner foreignFolder(dir.file("home/patapata-note"));
    auto written = fileio::WritePrivateFile(foreignFolder, file, "mine");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().sysErrno, EACCES);
    // The old content shows that the folder's owner was checked before the file was replaced.
    EXPECT_EQ(dir.read("home/patapata-note/log-1.csv"), "planted");
}

TEST(PrivateFile, AFilePastItsBoundIsRefusedBeforeItIsHeld)
{
    TestFolder dir;
    const std::string file = dir.file("log-1.csv");
    struct Case
    {
        std::size_t size;
        bool read;
    };
    // The bound itself is still allowed: 100 bytes are read and 101 are refused. An empty file is
    // a successful read of nothing, not an error.
    for (const Case c :
         {Case{0, true}, Case{99, true}, Case{100, true}, Case{101, false}, Case{1 << 20, false}}) {
        SCOPED_TRACE(c.size);
        dir.write("log-1.csv", std::string(c.size, 'x'));
        auto read = fileio::ReadPrivateFile(FileSystem::Real(), file, 100);
        ASSERT_EQ(static_cast<bool>(read), c.read);
        if (c.read)
            EXPECT_EQ(read->size(), c.size);
        else
            EXPECT_EQ(read.error().sysErrno, EFBIG);
    }
}

TEST(PrivateFile, EveryFailedCallLeavesTheOldFileOrTheNew)
{
    test::ForEachCallFault([](test::FaultRun& run) {
        TestFolder dir;
        dir.makeFolder("home");
        dir.makeFolder("home/patapata-note");
        const std::string file = dir.file("home/patapata-note/deleted-1.csv");
        dir.write("home/patapata-note/deleted-1.csv", "old\r\n");
        // Starts with wide permissions, so the 0600 checked at the end must come from the write
        // and not from the old file.
        ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
        // Faults are confined to the stretch between start and stop, so the setup above and the
        // checks below are not what is being interrupted.
        run.start();
        auto written = fileio::WritePrivateFile(run.fs(), file, "new\r\n");
        run.stop();
        const std::string now = dir.read("home/patapata-note/deleted-1.csv");
        if (written) {
            EXPECT_EQ(now, "new\r\n");
        } else {
            // An error must mean the old bytes are still in place. A step that can fail after the
            // new file has taken the name must therefore not be reported as a failed write.
            EXPECT_EQ(now, "old\r\n");
            // A machine stopped there leaves its temporary; a failed call alone never.
            if (!run.killed()) {
                EXPECT_EQ(dir.names("home/patapata-note"), std::set<std::string>{"deleted-1.csv"});
            }
        }
        // Asks about the content, not the result: wherever the new bytes are found under the final
        // name, they must already be private.
        if (now == "new\r\n") {
            EXPECT_EQ(modeOf(file) & 07777, 0600u);
        }
    });
}

} // namespace
} // namespace patapata
