#include "store/MemoStore.h"
#include "store/os/FileIo.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace patapata {
namespace {

// A memo read with its stamp through one open says what the separate calls say.
TEST(StampedReadTest, OneOpenGivesTheStampBytesAndPrintOfTheSeparateCalls)
{
    test::TestFolder folder;
    const MemoStore store = folder.store();
    for (const std::size_t size : {0u, 1u, 4095u, 4096u, 4097u, 9000u}) {
        SCOPED_TRACE(size);
        std::string bytes(size, 'x');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>('a' + i * 7 % 26);
        folder.write("memodata/1.txt", bytes);

        const Result<MemoStore::StampedHead> head = store.ReadStampedMemoHead("1.txt", 1 << 20);
        ASSERT_TRUE(head);
        EXPECT_EQ(head->bytes, bytes);
        EXPECT_EQ(head->stamp, *store.StampMemoFile("1.txt"));
        ASSERT_TRUE(head->print);
        EXPECT_EQ(*head->print, *store.FingerprintMemoFile("1.txt"));
        EXPECT_EQ(fileio::FingerprintBytes(bytes, 4096), *head->print);
        EXPECT_TRUE(head->whole);
        // Asked for later, the same print.
        const Result<MemoStore::StampedHead> later =
            store.ReadStampedMemoHead("1.txt", 1 << 20, false);
        ASSERT_TRUE(later);
        EXPECT_TRUE(later->whole);
        EXPECT_FALSE(later->print);
        EXPECT_EQ(MemoStore::FingerprintMemoBytes(later->bytes), *head->print);

        // A head shorter than the file has no print of the whole.
        if (size > 1) {
            const Result<MemoStore::StampedHead> cut = store.ReadStampedMemoHead("1.txt", 1);
            ASSERT_TRUE(cut);
            EXPECT_EQ(cut->bytes, bytes.substr(0, 1));
            EXPECT_FALSE(cut->print);
            EXPECT_FALSE(cut->whole);
        }
    }
}

TEST(StampedReadTest, WhatIsNoPlainMemoFileIsRefused)
{
    test::TestFolder folder;
    const MemoStore store = folder.store();
    folder.write("elsewhere.txt", "target");
    folder.makeFolder("memodata");
    folder.makeFolder("memodata/folder.txt");
    ASSERT_EQ(
        ::symlink(folder.file("elsewhere.txt").c_str(), folder.file("memodata/link.txt").c_str()),
        0);
    for (const char* name : {"link.txt", "folder.txt", "missing.txt", "../elsewhere.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(store.ReadStampedMemoHead(name, 1 << 20));
    }
    // The link is read the other way, and says it is one.
    const Result<MemoStore::MemoStamp> stamp = store.StampMemoFile("link.txt");
    ASSERT_TRUE(stamp);
    EXPECT_TRUE(stamp->symbolicLink);
    EXPECT_EQ(*store.ReadMemoHead("link.txt", 100), "target");
}

} // namespace
} // namespace patapata
