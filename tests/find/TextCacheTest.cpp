/*
 * Checks the cache of folded texts at two levels: the bytes alone, through encoding, decoding and
 * checksum, and the file on disk, through Keep and Read. Sample texts are encoded for one folder
 * and one fold, and come back only when the bytes are whole and both strings match. The damage
 * cases write straight into the encoded bytes, so their offsets follow the file's layout and have
 * to change with it. The disk tests use test folders to check permissions, links, reading on
 * several threads and writes that fail at each call in turn. Decoded texts point into the bytes
 * they were read from, so those bytes must outlive them.
 */
#include "find/TextCache.h"

#include "store/os/UserFolders.h"
#include "support/FaultyFileSystem.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace patapata {
namespace {

constexpr std::string_view kFolder = "/home/me/memo/memodata";
constexpr std::string_view kFold = "fold 1, ICU 72.1";

// Three texts: CP932 and UTF-8 memos, an empty one, times before 1970.
std::vector<CachedText> sampleTexts()
{
    std::vector<CachedText> texts(3);
    texts[0] = {"2.txt",
                {2048, 1766000000123456789, 1766000000223456789, 77, 2049, 1, false},
                0x1234567890ABCDEFull,
                false,
                false,
                "買い物メモ\nたまご"};
    // Negative times and values above 32 bits: a field stored too narrow or without its sign would
    // come back changed.
    texts[1] = {"メモ 3.txt", {5, -1000000000, -999999999, 1ull << 40, ~0ull, 2, true},
                42,           true,
                true,         "line\n\nend"};
    // The empty text still takes one byte in the file, its LF.
    texts[2] = {"4.txt", {}, 0, true, false, ""};
    return texts;
}

void expectSame(const std::vector<CachedText>& got, const std::vector<CachedText>& want)
{
    // Must stop here when the sizes differ, as the loop indexes got by the size of want.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].name, want[i].name);
        EXPECT_EQ(got[i].stamp, want[i].stamp);
        EXPECT_EQ(got[i].print, want[i].print);
        EXPECT_EQ(got[i].verify, want[i].verify);
        EXPECT_EQ(got[i].utf8, want[i].utf8);
        EXPECT_EQ(got[i].folded, want[i].folded);
    }
}

// Puts the lowest byte first, whatever the machine's own order: 0x01020304 becomes 04 03 02 01.
// The place must already exist in bytes, since nothing is appended.
void put32(std::string& bytes, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void put64(std::string& bytes, std::size_t at, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Writes the checksum the bytes now call for: damage the checksum cannot see.
void reseal(std::string& bytes)
{
    // The sum lies at bytes 8 to 15. It is worked out in full before put64 overwrites the old one.
    put64(bytes, 8, TextCacheChecksum(bytes));
}

TEST(TextCacheTest, TextsComeBackAsKept)
{
    const std::vector<CachedText> texts = sampleTexts();
    const std::string bytes = EncodeTextCache(kFolder, kFold, texts);
    std::vector<CachedText> got;
    ASSERT_TRUE(DecodeTextCache(bytes, kFolder, kFold, got));
    expectSame(got, texts);
    // Each text lies in the bytes followed by an LF, as the finder holds it.
    for (const CachedText& t : got)
        EXPECT_EQ(t.folded.data()[t.folded.size()], '\n');

    // A cache of no texts is a valid one, not damage, and it must also empty the list left from
    // the decoding above. The encoded bytes die with this statement, which does no harm as no text
    // is left to point into them.
    ASSERT_TRUE(DecodeTextCache(EncodeTextCache(kFolder, kFold, {}), kFolder, kFold, got));
    EXPECT_TRUE(got.empty());
}

TEST(TextCacheTest, DamagedOrForeignBytesAreNoCache)
{
    const std::string good = EncodeTextCache(kFolder, kFold, sampleTexts());
    // The layout is a 48-byte header, the folder, the fold, 72 bytes for each record, the names,
    // then the texts. Here the records start at 48 + 22 + 16 = 86 and the texts at 86 + 216 + 22 =
    // 324.
    const std::size_t records = 48 + kFolder.size() + kFold.size();
    const std::size_t texts = records + 3 * 72 + std::string_view("2.txtメモ 3.txt4.txt").size();
    // The first text has 25 bytes, so this is 26: it would take in the text's own LF, and the
    // lengths would no longer add up to the total.
    const auto longer = static_cast<std::uint32_t>(sampleTexts()[0].folded.size() + 1);
    struct Case
    {
        const char* what;
        std::function<void(std::string&)> damage;
        // A case that gives no folder or fold asks for those the bytes were made with, so only the
        // damage can be the reason for refusal.
        std::string_view folder = kFolder;
        std::string_view fold = kFold;
    };
    // The resealed cases carry a matching checksum, so the checks on lengths and LFs have to
    // refuse them. The huge values aim at sums that wrap: names start at 302, and 302 plus 2^64 -
    // 9 comes to 293, which looks well inside the file. The last three leave the bytes alone and
    // ask for another folder or fold; "/home/me/memo" is the beginning of the right folder, so
    // comparing only a prefix would accept it.
    const Case cases[] = {
        {"empty", [](std::string& b) { b.clear(); }},
        {"cut in the header", [](std::string& b) { b.resize(20); }},
        {"cut after the header", [](std::string& b) { b.resize(48); }},
        {"cut in the records", [&](std::string& b) { b.resize(records + 100); }},
        {"cut in the texts", [&](std::string& b) { b.resize(texts + 3); }},
        {"last byte lost", [](std::string& b) { b.pop_back(); }},
        {"a byte more", [](std::string& b) { b += 'x'; }},
        {"bad magic", [](std::string& b) { b[0] = 'X'; }},
        {"a text's byte flipped", [&](std::string& b) { b[texts + 1] ^= 0x20; }},
        {"a checksum's byte flipped", [](std::string& b) { b[9] ^= 1; }},
        {"a record's byte flipped", [&](std::string& b) { b[records + 3] ^= 1; }},
        {"cut and resealed", [](std::string& b) { b.resize(b.size() - 2), reseal(b); }},
        {"huge text count", [](std::string& b) { put32(b, 24, 0xFFFFFFFF), reseal(b); }},
        {"one text more", [](std::string& b) { put32(b, 24, 4), reseal(b); }},
        {"huge name bytes", [](std::string& b) { put64(b, 32, ~0ull - 8), reseal(b); }},
        {"huge text bytes", [](std::string& b) { put64(b, 40, ~0ull), reseal(b); }},
        {"huge folder length", [](std::string& b) { put32(b, 16, 0xFFFFFFF0), reseal(b); }},
        {"a huge text", [&](std::string& b) { put32(b, records + 60, 0xFFFFFFFF), reseal(b); }},
        {"a text longer by one",
         [&](std::string& b) { put32(b, records + 60, longer), reseal(b); }},
        {"a huge name", [&](std::string& b) { put32(b, records + 56, 0x7FFFFFFF), reseal(b); }},
        {"a text's LF lost", [&](std::string& b) { b[b.size() - 1] = 'x', reseal(b); }},
        {"another folder's", [](std::string&) {}, "/home/me/other/memodata"},
        {"a folder above", [](std::string&) {}, "/home/me/memo"},
        {"another fold", [](std::string&) {}, kFolder, "fold 2, ICU 72.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = good;
        c.damage(bytes);
        // Starts out filled, so that a refusal has to empty the list and not merely leave it
        // alone.
        std::vector<CachedText> got = sampleTexts();
        EXPECT_FALSE(DecodeTextCache(bytes, c.folder, c.fold, got));
        EXPECT_TRUE(got.empty());
    }
}

// A cache's name on disk is a user's: a new name would read no cache kept.
TEST(TextCacheTest, TheNamesOnDiskStayAsTheyAre)
{
    const struct
    {
        std::string folder;
        const char* name;
    } cases[] = {
        // Named anew once, when the hash began to count every byte of a short
        // tail (two folders of one length had shared one cache).
        {std::string(kFolder), "texts-7d301c7ba1900265.cache"},
        {"", "texts-bd72ad7b60c3cd0a.cache"},
        // CP932 bytes, never decoded, and more than one 32-byte block
        {"/home/me/\x83\x81\x83\x82/a folder deeper than one block/memodata",
         "texts-a0bd3658d70598cb.cache"},
    };
    // These names are fixed values. If one fails after a change to the hash, caches already on
    // users' disks would no longer be found.
    for (const auto& c : cases)
        EXPECT_EQ(TextCache("/c", c.folder).Path(), std::string("/c/patapata-note/") + c.name)
            << c.folder;
}

TEST(TextCacheTest, EveryByteCountsInTheNameAndTheChecksum)
{
    // Folders of one length that differ before their last eight bytes.
    EXPECT_NE(TextCache("/c", "/home/me/memo/memodata").Path(),
              TextCache("/c", "/home/me/\x83\x81\x83\x82/memodata").Path());
    // A byte changed anywhere in the file, the last 31 included.
    const std::string file = EncodeTextCache(kFolder, kFold, sampleTexts());
    const std::uint64_t sum = TextCacheChecksum(file);
    // Starts after the first 16 bytes, which end with the stored sum itself. Each round flips one
    // bit of one byte in a new copy, so changes cannot cancel each other out.
    for (std::size_t at = 16; at < file.size(); ++at) {
        std::string changed = file;
        changed[at] = static_cast<char>(changed[at] ^ 0x20);
        EXPECT_NE(TextCacheChecksum(changed), sum) << at;
    }
}

TEST(TextCacheTest, KeptPrivatelyUnderTheCacheHomeOnePerFolder)
{
    test::TestFolder dir;
    // Neither "cache" nor "deeper" exists yet, so Keep has to make the whole path.
    const std::string home = dir.file("cache/deeper");
    TextCache cache(home, std::string(kFolder));
    TextCache other(home, "/home/me/other/memodata");
    EXPECT_EQ(cache.Path().rfind(home + "/patapata-note/texts-", 0), 0u) << cache.Path();
    EXPECT_NE(cache.Path(), other.Path());

    fileio::FileBuffer bytes;
    // A cache never kept is reported as FileMissing, apart from Damaged, which is for a file that
    // is there but cannot be used.
    EXPECT_EQ(cache.Read(kFold, bytes).error().code, ErrorCode::FileMissing);
    ASSERT_TRUE(cache.Keep(EncodeTextCache(kFolder, kFold, sampleTexts())));
    // The texts in read point into bytes, so they are compared before a later Read uses the same
    // buffer again.
    const Result<std::vector<CachedText>> read = cache.Read(kFold, bytes);
    ASSERT_TRUE(read);
    expectSame(*read, sampleTexts());
    for (const auto& [path, mode] : {std::pair{dir.file("cache/deeper"), 0700u},
                                     {dir.file("cache/deeper/patapata-note"), 0700u},
                                     {cache.Path(), 0600u}}) {
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
        EXPECT_EQ(st.st_mode & 0777, mode) << path;
    }
    // Kept again: still the user's alone.
    ASSERT_TRUE(cache.Keep(EncodeTextCache(kFolder, kFold, {})));
    struct stat st;
    ASSERT_EQ(::stat(cache.Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Another folder's cache put in this one's place is not this one's.
    ASSERT_TRUE(other.Keep(EncodeTextCache("/home/me/other/memodata", kFold, sampleTexts())));
    // The test folder's own read and write take paths relative to it; the 1 drops the slash after
    // its path.
    const auto relative = [&](const std::string& path) {
        return path.substr(dir.path().size() + 1);
    };
    // The copied file is whole and has the right fold and checksum. Only the folder written inside
    // it tells that it belongs elsewhere.
    dir.write(relative(cache.Path()), dir.read(relative(other.Path())));
    const Result<std::vector<CachedText>> foreign = cache.Read(kFold, bytes);
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error().code, ErrorCode::Damaged);

    // The cache home by the XDG rule: a relative XDG_CACHE_HOME is ignored.
    EXPECT_EQ(UserCacheHome("/x/cache", "/home/me"), "/x/cache");
    EXPECT_EQ(UserCacheHome("x/cache", "/home/me"), "/home/me/.cache");
    EXPECT_EQ(UserCacheHome("", "relative"), "");
    // Without a cache home there is no path, and Keep and Read both report NoBaseFolder instead of
    // falling back to some other place.
    TextCache nowhere("", std::string(kFolder));
    EXPECT_TRUE(nowhere.Path().empty());
    EXPECT_TRUE(nowhere.Keep("bytes").failedWith(ErrorCode::NoBaseFolder));
    EXPECT_TRUE(nowhere.Read(kFold, bytes).failedWith(ErrorCode::NoBaseFolder));
}

// The cache is the program's own: a link planted in its place is replaced, its
// target never read or written, and an old cache open to all is made private.
TEST(TextCacheTest, ALinkOrAnOpenFileInItsPlaceIsReplacedByAPrivateOne)
{
    for (const bool link : {true, false}) {
        SCOPED_TRACE(link ? "a link" : "a file readable by all");
        test::TestFolder dir;
        TextCache cache(dir.file("cache"), std::string(kFolder));
        const std::string bytes = EncodeTextCache(kFolder, kFold, sampleTexts());
        // The folders are made by hand because the link or file must be in place before the first
        // Keep. The inner one is given 0755 so that Keep has something to narrow to 0700.
        ASSERT_EQ(::mkdir(dir.file("cache").c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(dir.file("cache/patapata-note").c_str(), 0755), 0);
        const std::string relative = cache.Path().substr(dir.path().size() + 1);
        if (link) {
            dir.write("target", bytes);
            ASSERT_EQ(::symlink(dir.file("target").c_str(), cache.Path().c_str()), 0);
        } else {
            dir.write(relative, bytes);
            // Set explicitly, so the mode does not depend on the umask the tests run under.
            ASSERT_EQ(::chmod(cache.Path().c_str(), 0644), 0);
        }
        fileio::FileBuffer read;
        // The link's target holds a perfectly good cache, so a Read that followed the link would
        // succeed. The plain file is read even though others can read it too.
        EXPECT_EQ(cache.Read(kFold, read).ok(), !link);

        // Keeps a cache of no texts, whose bytes differ from the target's, so writing through the
        // link would show in the target.
        ASSERT_TRUE(cache.Keep(EncodeTextCache(kFolder, kFold, {})));
        if (link) {
            EXPECT_EQ(dir.read("target"), bytes);
        }
        struct stat st;
        // lstat looks at the entry itself; stat would follow a link still in place and report its
        // target as a regular file.
        ASSERT_EQ(::lstat(cache.Path().c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(::lstat(dir.file("cache/patapata-note").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_TRUE(cache.Read(kFold, read));
    }
}

// A cache of several pieces read on several threads at once: the texts come
// back whole, and damage in any piece is seen.
TEST(TextCacheTest, ALargeCacheIsReadInPiecesOnSeveralThreads)
{
    // Each body has its own letter and its own length, so pieces swapped or shifted by a byte
    // would show. The texts below refer to these strings, which therefore stay alive until the
    // last comparison.
    std::vector<std::string> bodies;
    for (int n = 0; n < 7; ++n)
        bodies.push_back(
            std::string(900 * 1024 + static_cast<std::size_t>(n), static_cast<char>('a' + n)));
    std::vector<std::string> names;
    for (int n = 0; n < 7; ++n)
        names.push_back(std::to_string(n + 2) + ".txt");
    std::vector<CachedText> texts;
    for (int n = 0; n < 7; ++n)
        texts.push_back({names[static_cast<std::size_t>(n)],
                         {},
                         0,
                         false,
                         true,
                         bodies[static_cast<std::size_t>(n)]});
    const std::string good = EncodeTextCache(kFolder, kFold, texts);
    // Seven bodies of about 900 KiB make a little over 6 MiB. If the file were smaller, the test
    // might no longer read several pieces.
    ASSERT_GT(good.size(), 3u * 2 * 1024 * 1024);
    test::TestFolder dir;
    TextCache cache(dir.path(), std::string(kFolder));
    std::atomic<int> threads{0};
    // Runs the same work on three threads and joins them before returning. The join is needed
    // because the threads hold work by reference.
    const fileio::OnAllThreads onThree = [&](const std::function<void()>& work) {
        std::vector<std::thread> running;
        for (int t = 0; t < 3; ++t)
            running.emplace_back([&] { ++threads, work(); });
        for (std::thread& t : running)
            t.join();
    };
    // 0 stands for no damage, so byte 0 itself is not tried here. The others lie in the header, in
    // the middle, and on the last letter before the closing LF.
    for (const std::size_t flipped :
         {std::size_t{0}, std::size_t{20}, good.size() / 2, good.size() - 2}) {
        SCOPED_TRACE(flipped);
        std::string bytes = good;
        if (flipped)
            bytes[flipped] ^= 1;
        // Keep writes the bytes as given without checking them, which is how a damaged cache gets
        // to disk here.
        ASSERT_TRUE(cache.Keep(bytes));
        fileio::FileBuffer read;
        const Result<std::vector<CachedText>> got = cache.Read(kFold, read, onThree);
        if (flipped) {
            EXPECT_TRUE(got.failedWith(ErrorCode::Damaged));
            continue;
        }
        ASSERT_TRUE(got);
        expectSame(*got, texts);
    }
    // Four reads with three threads each: Read hands out its work exactly once, for damaged files
    // too.
    EXPECT_EQ(threads.load(), 12);
}

// A write failing at any call leaves the old cache or the new one, whole, and
// no temporary file beside it.
TEST(TextCacheTest, AFailedWriteLeavesTheOldCacheOrTheNew)
{
    std::vector<CachedText> newer = sampleTexts();
    // One changed text is enough to make the old and new bytes differ, so the test can tell which
    // cache it finds.
    newer[0].folded = "newer text";
    const std::string oldBytes = EncodeTextCache(kFolder, kFold, sampleTexts());
    const std::string newBytes = EncodeTextCache(kFolder, kFold, newer);
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "no cache before" : "a cache before");
        // Round n makes the nth file call fail, in a new folder. The rounds go on until n is past
        // the last call Keep makes, so each of its calls has failed once; the limit of 100 keeps a
        // Keep that always fails from looping forever.
        for (int n = 1;; ++n) {
            ASSERT_LT(n, 100) << "the write never ran out of calls to fail";
            SCOPED_TRACE(n);
            test::TestFolder dir;
            if (!first) {
                // The old cache is kept through the ordinary file system, before the faulty one
                // exists, so its calls do not count towards n.
                ASSERT_TRUE(TextCache(dir.path(), std::string(kFolder)).Keep(oldBytes));
            }
            test::FaultyFileSystem faulty;
            faulty.failAt(n, ENOSPC);
            TextCache cache(dir.path(), std::string(kFolder), faulty);
            const Result<Written> kept = cache.Keep(newBytes);
            const bool failed = faulty.failed() != nullptr;

            // Reads through the ordinary file system, so the planned failure can only hit Keep.
            TextCache reader(dir.path(), std::string(kFolder));
            fileio::FileBuffer bytes;
            const Result<std::vector<CachedText>> read = reader.Read(kFold, bytes);
            // What is found must agree with what Keep reported: success means the new bytes, even
            // if some call failed on the way, and failure means the old ones. Finding nothing is
            // right only if there was no cache before and Keep failed.
            if (read) {
                const std::string_view got = bytes.view();
                if (kept)
                    EXPECT_TRUE(got == newBytes);
                else
                    EXPECT_TRUE(!first && got == oldBytes);
            } else {
                EXPECT_TRUE(first && !kept);
                EXPECT_EQ(read.error().code, ErrorCode::FileMissing);
            }
            const std::string name = cache.Path().substr(cache.Path().rfind('/') + 1);
            // When making the folder is what failed, there is no folder to list.
            if (dir.exists("patapata-note")) {
                for (const std::string& left : dir.names("patapata-note"))
                    EXPECT_EQ(left, name);
            }
            // No call failed, so n is past the last one and Keep must have succeeded. An n above 5
            // shows that at least five calls really went through the faulty file system; otherwise
            // the loop could end at once and prove nothing.
            if (!failed) {
                ASSERT_TRUE(kept);
                EXPECT_GT(n, 5);
                break;
            }
        }
    }
}

} // namespace
} // namespace patapata
