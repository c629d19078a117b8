#include "store/os/ProgramLock.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>

namespace patapata {
namespace {

TEST(ProgramLock, SecondCopyIsRefusedWhileTheFirstHoldsIt)
{
    test::TestFolder dir;
    auto first = ProgramLock::Acquire(dir.path());
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->held());
    EXPECT_TRUE(dir.exists("memo.lock"));

    auto second = ProgramLock::Acquire(dir.path());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().code, ErrorCode::LockHeld);

    // Moving the lock keeps it held.
    ProgramLock moved = std::move(first).value();
    EXPECT_TRUE(moved.held());
    EXPECT_FALSE(ProgramLock::Acquire(dir.path()));

    moved = ProgramLock();
    EXPECT_FALSE(moved.held());
    auto third = ProgramLock::Acquire(dir.path());
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->held());
    // The lock file stays; deleting it could let two copies lock two files.
    EXPECT_TRUE(dir.exists("memo.lock"));
}

TEST(ProgramLock, StartedProgramsDoNotInheritIt)
{
    // An editor that inherited the lock would keep it after the program ended.
    test::TestFolder dir;
    auto lock = ProgramLock::Acquire(dir.path());
    ASSERT_TRUE(lock);
    int found = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        auto target = std::filesystem::read_symlink(entry.path(), ec);
        if (ec || target != dir.file("memo.lock"))
            continue;
        ++found;
        int fd = std::stoi(entry.path().filename().string());
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    }
    EXPECT_EQ(found, 1);
}

TEST(ProgramLock, MissingFolderIsAnError)
{
    auto lock = ProgramLock::Acquire("/nonexistent-patapata-folder");
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().code, ErrorCode::FileMissing);
}

} // namespace
} // namespace patapata
