// The log's three-way merge, the conflict copies it is for, and where a
// machine keeps the base of the next merge.
#include "catalogue/sync/LogMerge.h"

#include "store/MemoStore.h"
#include "store/os/FileIo.h"
#include "store/os/UserFolders.h"
#include "support/Bytes.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace patapata {
namespace {

using Lines = std::vector<std::string>;

std::string L(const char* date, int n)
{
    return std::string(date) + "\tmemo " + std::to_string(n) + "\t" + std::to_string(n) + ".txt";
}

TEST(LogMergeTest, KeepsEveryAdditionDropsEveryDeletionAndKeepsTheRestInPlace)
{
    const std::string h = MemoStore::LogHeaderBytes();
    const std::string a = L("26/12/01", 2), b = L("26/12/02", 3), c = L("26/12/02", 4);
    // A line of CP932 bytes with a fourth field, kept as it is.
    const std::string odd = test::Cp932("26/12/02\t旅\t9.txt\tnote");
    struct Case
    {
        const char* name;
        Lines base, ours, theirs, merged;
    };
    const Case cases[] = {
        {"nothing changed", {h, a, b}, {h, a, b}, {h, a, b}, {h, a, b}},
        {"ours added", {h, a}, {h, a, b}, {h, a}, {h, a, b}},
        {"theirs added", {h, a}, {h, a}, {h, a, b}, {h, a, b}},
        {"both added at the end, in date order",
         {h, a},
         {h, a, L("26/12/03", 5), L("26/12/05", 7)},
         {h, a, L("26/12/04", 6), L("26/12/06", 8)},
         {h, a, L("26/12/03", 5), L("26/12/04", 6), L("26/12/05", 7), L("26/12/06", 8)}},
        {"both added on one date: ours first",
         {h, a},
         {h, a, L("26/12/03", 5)},
         {h, a, L("26/12/03", 6)},
         {h, a, L("26/12/03", 5), L("26/12/03", 6)}},
        {"both added the same line", {h, a}, {h, a, b}, {h, a, b}, {h, a, b}},
        {"ours deleted, theirs added", {h, a, b}, {h, b}, {h, a, b, c}, {h, b, c}},
        {"theirs deleted one ours kept", {h, a, b, c}, {h, a, b, c}, {h, a, c}, {h, a, c}},
        {"both deleted the same", {h, a, b}, {h, a}, {h, a}, {h, a}},
        {"deleted on one side, added on the other elsewhere",
         {h, a, b},
         {h, b, L("26/12/09", 5)},
         {h, a, b, L("26/12/08", 6)},
         {h, b, L("26/12/08", 6), L("26/12/09", 5)}},
        {"theirs added between, ours at the end",
         {h, a, c},
         {h, a, c, L("26/12/09", 5)},
         {h, a, b, c},
         {h, a, b, c, L("26/12/09", 5)}},
        {"one of two equal lines deleted", {h, a, a, b}, {h, a, a, b}, {h, a, b}, {h, a, b}},
        {"bytes kept", {h, a}, {h, a, odd}, {h, a}, {h, a, odd}},
        {"no base: both logs whole, shared lines once",
         {},
         {h, a, L("26/12/03", 5)},
         {h, a, L("26/12/04", 6)},
         {h, a, L("26/12/03", 5), L("26/12/04", 6)}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(MergeLogLines(k.base, k.ours, k.theirs), k.merged);
    }
}

TEST(LogMergeTest, KnowsTheConflictCopiesOfTheProgramsOwnFilesOnly)
{
    using Of = ConflictCopy::Of;
    struct Good
    {
        const char* name;
        Of of;
        const char* original;
    };
    const Good good[] = {
        {"memo.sync-conflict-20261220-165741-XGYWUNU.csv", Of::Log, "memo.csv"},
        {"42.sync-conflict-20261220-165741-XGYWUNU.txt", Of::Memo, "42.txt"},
        {"32767.sync-conflict-20261220-165741-A2B3C4D.txt", Of::Memo, "32767.txt"},
        {"memo.sync-conflict-20261221-000001-XGYWUNU.ini", Of::Settings, "memo.ini"},
    };
    for (const Good& g : good) {
        SCOPED_TRACE(g.name);
        const auto copy = ParseConflictCopy(g.name);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->of, g.of);
        EXPECT_EQ(copy->original, g.original);
        EXPECT_EQ(copy->device.size(), 7u);
    }
    const auto one = ParseConflictCopy("memo.sync-conflict-20261220-165741-XGYWUNU.csv");
    EXPECT_EQ(one->date, "20261220");
    EXPECT_EQ(one->time, "165741");
    EXPECT_EQ(one->device, "XGYWUNU");

    for (const char* name : {
             "memo.csv",
             "42.txt",
             "042.sync-conflict-20261220-165741-XGYWUNU.txt",
             "40000.sync-conflict-20261220-165741-XGYWUNU.txt",
             "notes.sync-conflict-20261220-165741-XGYWUNU.txt",
             "42.sync-conflict-20261220-165741-XGYWUNU.csv",
             "memo.sync-conflict-2026122-165741-XGYWUNU.csv",
             "memo.sync-conflict-20261220-16574a-XGYWUNU.csv",
             "memo.sync-conflict-20261220-165741-.csv",
             "memo.sync-conflict-20261220-165741-xgywunu.csv",
             "memo.sync-conflict-20261220-165741-XGYWUNU",
             "memo.sync-conflict-20261220-165741-XGYWUNU.csv.tmp",
             ".sync-conflict-20261220-165741-XGYWUNU.csv",
             "form.sync-conflict-20261220-165741-XGYWUNU.txt",
         }) {
        EXPECT_FALSE(ParseConflictCopy(name)) << name;
    }
}

TEST(LogMergeTest, ANameWithATimeNoClockShowsOrAnotherDeviceFormIsNoCopy)
{
    // What Syncthing can name: any real date and time, a short device ID of
    // seven base32 characters.
    for (const char* name : {
             "memo.sync-conflict-20240229-235959-XGYWUNU.csv",
             "memo.sync-conflict-20000229-000000-AAAAAAA.csv",
             "memo.sync-conflict-20261231-120000-ZZZZZZZ.csv",
             "memo.sync-conflict-20260131-120000-A234567.csv",
             "7.sync-conflict-20260430-120000-XGYWUNU.txt",
             "memo.sync-conflict-20261220-165741-XGYWUNU.ini",
         }) {
        EXPECT_TRUE(ParseConflictCopy(name)) << name;
    }
    for (const char* name : {
             "memo.sync-conflict-20261320-165741-XGYWUNU.csv", // month 13
             "memo.sync-conflict-20260020-165741-XGYWUNU.csv", // month 0
             "memo.sync-conflict-20261232-165741-XGYWUNU.csv", // day 32
             "memo.sync-conflict-20261200-165741-XGYWUNU.csv", // day 0
             "memo.sync-conflict-20260230-165741-XGYWUNU.csv", // Feb 30
             "memo.sync-conflict-20250229-165741-XGYWUNU.csv", // not a leap year
             "memo.sync-conflict-21000229-165741-XGYWUNU.csv", // not a leap year
             "memo.sync-conflict-20260431-165741-XGYWUNU.csv", // April 31
             "memo.sync-conflict-00001220-165741-XGYWUNU.csv", // year 0
             "memo.sync-conflict-20261220-240000-XGYWUNU.csv", // hour 24
             "memo.sync-conflict-20261220-166041-XGYWUNU.csv", // minute 60
             "memo.sync-conflict-20261220-165760-XGYWUNU.csv", // second 60
             "42.sync-conflict-20261301-000000-XGYWUNU.txt",
             "memo.sync-conflict-20261399-999999-XGYWUNU.ini",
             "memo.sync-conflict-20261220-165741-XGYWUN.csv",   // 6 characters
             "memo.sync-conflict-20261220-165741-XGYWUNUU.csv", // 8 characters
             "memo.sync-conflict-20261220-165741-XGYWUN0.csv",  // 0 is no base32
             "memo.sync-conflict-20261220-165741-XGYWUN1.csv",
             "memo.sync-conflict-20261220-165741-XGYWUN8.csv",
             "memo.sync-conflict-20261220-165741-XGYWUN9.csv",
             "memo.sync-conflict-20261220-165741-XGY-UNU.csv",
         }) {
        EXPECT_FALSE(ParseConflictCopy(name)) << name;
    }
}

TEST(LogMergeTest, ALogCopyStartsWithTheHeaderAndHoldsNoNul)
{
    const std::string h = MemoStore::LogHeaderBytes();
    const std::string line = L("26/12/20", 1);
    for (const std::string& log : {h, h + "\r\n", h + "\r\n" + line + "\r\n", h + "\r" + line}) {
        EXPECT_TRUE(IsLogCopyBytes(log)) << log;
    }
    for (const std::string& no : {
             std::string(),
             std::string("odd\r\n"),
             std::string(h.size(), '\0') + "\r\n" + line,
             h + std::string(1, '\0') + "\r\n",
             h + "\r\n" + line + std::string(1, '\0') + "\r\n",
             h.substr(1) + "\r\n",
             h + "x\r\n",
             line + "\r\n" + h + "\r\n",
         }) {
        EXPECT_FALSE(IsLogCopyBytes(no)) << no;
    }
    EXPECT_TRUE(IsSettingsCopyBytes("[NUMBER]\r\n3\r\n"));
    EXPECT_FALSE(IsSettingsCopyBytes(std::string("[NUMBER]\r\n3\0\r\n", 14)));
}

// A base's name on disk is a user's: a new name would lose every base kept.
TEST(LogMergeTest, TheBaseNamesOnDiskStayAsTheyAre)
{
    const struct
    {
        std::string folder;
        const char* name;
    } cases[] = {
        {"/home/me/notes/memodata", "log-4aed35bdb5b37bf1.csv"},
        {"", "log-cbf29ce484222325.csv"},
        // CP932 bytes, never decoded, and more than one 32-byte block
        {"/home/me/\x83\x81\x83\x82/a folder deeper than one block/memodata",
         "log-cda3fc929a5f232c.csv"},
    };
    const LogBase bases("/s");
    for (const auto& c : cases)
        EXPECT_EQ(bases.PathFor(c.folder), std::string("/s/patapata-note/") + c.name) << c.folder;
}

TEST(LogMergeTest, TheBaseIsKeptOutsideTheFolderOnePerCatalogue)
{
    test::TestFolder dir;
    const std::string stateHome = dir.file("state/deeper");
    LogBase bases(stateHome);
    const std::string one = "/home/me/notes/memodata";
    const std::string two = "/home/me/work/memodata";

    EXPECT_TRUE(bases.Read(one).isFileMissing());
    ASSERT_EQ(bases.PathFor(one).rfind(stateHome + "/patapata-note/", 0), 0u) << bases.PathFor(one);
    EXPECT_NE(bases.PathFor(one), bases.PathFor(two));
    EXPECT_EQ(bases.PathFor(one), LogBase(stateHome).PathFor(one)); // stable

    const std::string bytes = MemoStore::LogHeaderBytes() + "\r\n" + L("26/12/01", 2) + "\r\n";
    ASSERT_TRUE(bases.Keep(one, bytes));
    ASSERT_TRUE(bases.Keep(two, "other\r\n"));
    EXPECT_EQ(bases.Read(one).value(), bytes);
    EXPECT_EQ(bases.Read(two).value(), "other\r\n");
    ASSERT_TRUE(bases.Keep(one, "again\r\n"));
    EXPECT_EQ(bases.Read(one).value(), "again\r\n");

    // Made for this user alone; only the two bases are there.
    for (const char* folder : {"state", "state/deeper", "state/deeper/patapata-note"}) {
        struct stat st;
        ASSERT_EQ(::stat(dir.file(folder).c_str(), &st), 0) << folder;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
    EXPECT_EQ(dir.names("state/deeper/patapata-note").size(), 2u);

    // The state home by the XDG rule: a relative XDG_STATE_HOME is ignored.
    EXPECT_EQ(UserStateHome("/x/state", "/home/me"), "/x/state");
    EXPECT_EQ(UserStateHome("x/state", "/home/me"), "/home/me/.local/state");
    EXPECT_EQ(UserStateHome("", "relative"), "");

    LogBase nowhere("");
    EXPECT_TRUE(nowhere.PathFor(one).empty());
    EXPECT_TRUE(nowhere.Keep(one, bytes).failedWith(ErrorCode::NoBaseFolder));
    EXPECT_TRUE(nowhere.Read(one).failedWith(ErrorCode::NoBaseFolder));
}

// The base and the deleted lines are the program's own: a link planted in
// their place is replaced, its target never written; both are the user's alone.
TEST(LogMergeTest, ALinkInPlaceOfTheBaseOrTheDeletedLinesIsReplaced)
{
    const std::string one = "/home/me/notes/memodata";
    struct Case
    {
        const char* name;
        std::function<std::string(const LogBase&)> path;
        std::function<bool(LogBase&)> keep;
        std::function<bool(const LogBase&)> read;
    };
    const Case cases[] = {
        {"base", [&](const LogBase& b) { return b.PathFor(one); },
         [&](LogBase& b) { return b.Keep(one, "base\r\n").ok(); },
         [&](const LogBase& b) { return b.Read(one).ok(); }},
        {"deleted lines", [&](const LogBase& b) { return b.DeletedPathFor(one); },
         [&](LogBase& b) {
             Lines lines = {L("26/12/01", 2)};
             return b.KeepDeleted(one, lines).ok();
         },
         [&](const LogBase& b) { return b.ReadDeleted(one).ok(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestFolder dir;
        LogBase bases(dir.file("state"));
        const std::string path = c.path(bases);
        ASSERT_EQ(::mkdir(dir.file("state").c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(fileio::FolderOf(path).c_str(), 0755), 0);
        dir.write("target", "theirs");
        ASSERT_EQ(::symlink(dir.file("target").c_str(), path.c_str()), 0);
        EXPECT_FALSE(c.read(bases)); // never read through the link

        ASSERT_TRUE(c.keep(bases));
        EXPECT_EQ(dir.read("target"), "theirs");
        struct stat st;
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(::lstat(fileio::FolderOf(path).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_TRUE(c.read(bases));
    }
}

// The deleted lines are kept to their bounds when written, and a file past
// them (a million lines, one huge line) is ignored, never held whole.
TEST(LogMergeTest, DeletedLinesPastTheirBoundsAreIgnoredAndMadeAnew)
{
    const std::string one = "/home/me/notes/memodata";
    test::TestFolder dir;
    LogBase bases(dir.file("state"));
    const auto plant = [&](const std::string& bytes) {
        ASSERT_TRUE(bases.Keep(one, "")); // makes the folder
        const std::string path = bases.DeletedPathFor(one);
        dir.write(path.substr(dir.path().size() + 1), bytes);
    };
    struct Case
    {
        const char* name;
        std::string bytes;
        bool read;
    };
    std::string lines;
    for (std::size_t i = 0; i < LogBase::kDeletedLines; ++i)
        lines += L("26/12/01", static_cast<int>(i)) + "\r\n";
    const Case cases[] = {
        {"as many lines as are kept", lines, true},
        {"one line more", lines + "x\r\n", false},
        {"a million empty lines", std::string(2'000'000, '\r'), false},
        {"more bytes than are kept", std::string(LogBase::kMaxDeletedBytes + 1, 'x'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plant(c.bytes);
        auto read = bases.ReadDeleted(one);
        ASSERT_EQ(read.ok(), c.read);
        if (c.read) {
            EXPECT_EQ(read->size(), LogBase::kDeletedLines);
        }
    }

    // Written, only the newest lines that fit are kept.
    Lines many;
    for (std::size_t i = 0; i < LogBase::kDeletedLines + 10; ++i)
        many.push_back(L("26/12/02", static_cast<int>(i)));
    ASSERT_TRUE(bases.KeepDeleted(one, many));
    ASSERT_EQ(many.size(), LogBase::kDeletedLines);
    EXPECT_EQ(many.front(), L("26/12/02", 10));
    EXPECT_EQ(bases.ReadDeleted(one).value(), many);
    Lines huge = {"old", std::string(LogBase::kMaxDeletedBytes / 2, 'a'),
                  std::string(LogBase::kMaxDeletedBytes / 2, 'b')};
    ASSERT_TRUE(bases.KeepDeleted(one, huge));
    ASSERT_EQ(huge.size(), 1u);
    EXPECT_EQ(bases.ReadDeleted(one).value(), huge);
}

} // namespace
} // namespace patapata
