#include "store/os/FolderEvents.h"
#include "support/FaultyFileSystem.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace patapata {
namespace {

std::set<std::string> namesOf(const FolderChanges& changes)
{
    return {changes.names.begin(), changes.names.end()};
}

void writeInPlace(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ASSERT_EQ(::close(fd), 0);
}

// What a memo's editor and the store do to a watched folder, and what the
// watch says of it.
TEST(FolderEventsTest, EachWayAMemoChangesNamesIt)
{
    test::TestFolder folder;
    folder.write("memodata/1.txt", "one");
    folder.write("memodata/2.txt", "two");
    const std::string data = folder.file("memodata");
    struct Case
    {
        const char* what;
        std::function<void()> change;
        std::set<std::string> names;
    };
    const Case cases[] = {
        {"written in place", [&] { writeInPlace(data + "/1.txt", "ONE"); }, {"1.txt"}},
        {"written by rename",
         [&] {
             folder.write("memodata/1.txt.tmp", "uno");
             ASSERT_EQ(::rename((data + "/1.txt.tmp").c_str(), (data + "/1.txt").c_str()), 0);
         },
         {"1.txt", "1.txt.tmp"}},
        {"attributes", [&] { ASSERT_EQ(::chmod((data + "/2.txt").c_str(), 0600), 0); }, {"2.txt"}},
        {"deleted", [&] { folder.remove("memodata/2.txt"); }, {"2.txt"}},
        {"made anew", [&] { folder.write("memodata/2.txt", "deux"); }, {"2.txt"}},
        {"nothing", [] {}, {}},
    };
    std::unique_ptr<FolderEvents> events = FolderEvents::MakeReal();
    if (!events->Watch(data))
        GTEST_SKIP() << "the test folder's file system is not one whose events are trusted";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        const FolderChanges changes = events->Take();
        EXPECT_FALSE(changes.lost);
        EXPECT_EQ(namesOf(changes), c.names);
    }
}

TEST(FolderEventsTest, TheFolderRemovedOrMovedLosesTheWatchUntilItIsWatchedAgain)
{
    test::TestFolder folder;
    folder.write("memodata/1.txt", "one");
    const std::string data = folder.file("memodata");
    std::unique_ptr<FolderEvents> events = FolderEvents::MakeReal();

    if (!events->Watch(data))
        GTEST_SKIP() << "the test folder's file system is not one whose events are trusted";
    folder.remove("memodata");
    EXPECT_TRUE(events->Take().lost);
    EXPECT_TRUE(events->Take().lost); // no watch runs
    EXPECT_FALSE(events->Watch(data));
    folder.write("memodata/1.txt", "made again");
    ASSERT_TRUE(events->Watch(data));
    EXPECT_FALSE(events->Take().lost);

    // Moved away and another folder put in its place.
    ASSERT_EQ(::rename(data.c_str(), folder.file("old").c_str()), 0);
    folder.write("memodata/1.txt", "another");
    EXPECT_TRUE(events->Take().lost);

    // A folder above it renamed: the path reaches nothing watched.
    folder.write("above/memodata/1.txt", "deep");
    ASSERT_TRUE(events->Watch(folder.file("above/memodata")));
    ASSERT_EQ(::rename(folder.file("above").c_str(), folder.file("elsewhere").c_str()), 0);
    folder.write("above/memodata/1.txt", "new place");
    EXPECT_TRUE(events->Take().lost);
}

TEST(FolderEventsTest, WhatCannotBeWatchedSaysSo)
{
    test::TestFolder folder;
    folder.write("memodata/1.txt", "one");
    folder.write("file", "not a folder");
    ASSERT_EQ(::symlink(folder.file("memodata").c_str(), folder.file("link").c_str()), 0);
    std::unique_ptr<FolderEvents> events = FolderEvents::MakeReal();
    for (const char* path : {"missing", "file", "link"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(events->Watch(folder.file(path)));
        EXPECT_TRUE(events->Take().lost);
    }
}

// The folder is looked at through the port: a look that fails there is a
// folder that cannot be watched, or a watch that is lost.
TEST(FolderEventsTest, TheFolderIsLookedAtThroughTheFileSystem)
{
    test::TestFolder folder;
    folder.write("memodata/1.txt", "one");
    const std::string data = folder.file("memodata");
    test::FaultyFileSystem fs;
    std::unique_ptr<FolderEvents> events = FolderEvents::MakeReal(fs);
    if (!events->Watch(data))
        GTEST_SKIP() << "the test folder's file system is not one whose events are trusted";
    ASSERT_FALSE(fs.calls().empty());
    for (const test::FsCallRecord& call : fs.calls()) {
        EXPECT_EQ(call.kind, test::FsCall::Lstat) << test::Describe(call);
        EXPECT_EQ(call.path, data) << test::Describe(call);
    }

    const auto failLooks = [](const test::FsCallRecord& call) {
        return call.kind == test::FsCall::Lstat ? EACCES : 0;
    };
    // Looked at once more after the events are read: the folder may have moved.
    fs.failWhen(failLooks);
    EXPECT_TRUE(events->Take().lost);
    fs.failNothing();
    ASSERT_TRUE(events->Watch(data));
    EXPECT_FALSE(events->Take().lost);

    // Looked at before the watch is made, and after.
    for (const int look : {1, 2}) {
        SCOPED_TRACE(look);
        test::FaultyFileSystem faulty;
        faulty.failAt(look, EACCES);
        std::unique_ptr<FolderEvents> refused = FolderEvents::MakeReal(faulty);
        EXPECT_FALSE(refused->Watch(data));
        EXPECT_TRUE(refused->Take().lost);
        ASSERT_NE(faulty.failed(), nullptr);
        EXPECT_EQ(faulty.failed()->kind, test::FsCall::Lstat);
    }
}

} // namespace
} // namespace patapata
