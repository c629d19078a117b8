// The conflict copies Syncthing leaves beside the program's files, and what
// a copy of the log must hold to be one.
#include "catalogue/sync/ConflictCopy.h"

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

TEST(ConflictCopyTest, KnowsTheConflictCopiesOfTheProgramsOwnFilesOnly)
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

TEST(ConflictCopyTest, ANameWithATimeNoClockShowsOrAnotherDeviceFormIsNoCopy)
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

TEST(ConflictCopyTest, ALogCopyStartsWithTheHeaderAndHoldsNoNul)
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

} // namespace
} // namespace patapata
