// ﾒﾓ点検 over catalogues built in a test folder: what it finds, the bytes each
// file holds after 直す, and every write of a mend failed in turn.
#include "catalogue/commands/CatalogueCheck.h"
#include "store/MemoStore.h"
#include "support/CallFaults.h"
#include "support/FaultyFileSystem.h"
#include "support/ForwardingFileSystem.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace patapata {
namespace {

namespace fs = std::filesystem;
using test::Cp932;
using test::FaultyFileSystem;
using test::FsCallRecord;
using test::Hex;
using test::TestFolder;
using Kind = CheckFinding::Kind;
using Outcome = MendResult::Outcome;

const std::string kDate = "24/05/06";
const std::string kHeader = MemoStore::LogHeaderBytes();
// Bytes that are no valid CP932, or come back as others when decoded and
// encoded again: a mend must keep them where it does not look.
const std::string kOdd = Hex("87 90 81 BE ED 40 FA 5C 80 A0 FD FF");

std::string Ini(const std::string& number)
{
    return "[EDITOR]\r\nvi\r\n; " + kOdd + "\r\n[NUMBER]\r\n" + number + "\r\n[TITLE]\r\nT\r\n";
}

std::string DateOf(long long)
{
    return kDate;
}

// A finding as a table row names it.
struct Found
{
    Kind kind;
    std::string fileName;
    std::vector<std::size_t> lines = {};
    bool operator==(const Found&) const = default;
};

const char* KindName(Kind kind)
{
    switch (kind) {
    case Kind::LineEnds:
        return "LineEnds";
    case Kind::Unlisted:
        return "Unlisted";
    case Kind::Missing:
        return "Missing";
    case Kind::Duplicate:
        return "Duplicate";
    case Kind::NumberBehind:
        return "NumberBehind";
    case Kind::NotMemoName:
        return "NotMemoName";
    case Kind::Unreadable:
        return "Unreadable";
    case Kind::ForeignCopy:
        return "ForeignCopy";
    }
    return "?";
}

void PrintTo(const Found& f, std::ostream* os)
{
    *os << KindName(f.kind) << "(" << testing::PrintToString(f.fileName);
    for (std::size_t l : f.lines)
        *os << " " << l;
    *os << ")";
}

// Every finding of a report, as すべて直す takes them.
std::vector<std::size_t> All(const CheckReport& report)
{
    std::vector<std::size_t> all;
    for (std::size_t i = 0; i < report.findings.size(); ++i)
        all.push_back(i);
    return all;
}

// One finding mended, as 直す with one row selected.
MendResult MendOne(CatalogueCheck& check, const CheckReport& report, std::size_t i)
{
    return check.Mend(report, {i}).results.at(0);
}

std::vector<Found> Summary(const CheckReport& report)
{
    std::vector<Found> out;
    for (const CheckFinding& f : report.findings)
        out.push_back({f.kind, f.fileName, f.lines});
    return out;
}

struct Case
{
    const char* name;
    std::map<std::string, std::string> files; // relative path -> bytes
    std::vector<Found> found;
    std::string logAfter;                     // memo.csv after every finding is mended
    std::optional<std::string> iniAfter = {}; // memo.ini after; nothing: unchanged
    std::function<void(const TestFolder&)> extra = {};
};

const std::string kTitle3 = Cp932("三番のメモ");

std::vector<Case> Cases()
{
    const std::string l2 = "24/01/02\t" + kOdd + "\t2.txt\tmore";
    const std::string l3 = "24/01/03\tthird\t3.txt";
    const std::string l4 = "24/01/04\tfourth\t4.txt";
    const std::string note = "a note without a tab";
    return {
        {"clean",
         {{"memo.ini", Ini("4")},
          {"memodata/memo.csv", kHeader + "\r\n" + l2 + "\r\n" + l3 + "\r" + l4 + "\r\n"},
          {"memodata/2.txt", "two\r\n"},
          {"memodata/3.txt", "three\r\n"},
          {"memodata/4.txt", "four\r\n"},
          // Not named as the store names a memo: left alone.
          {"memodata/007.txt", "x"},
          {"memodata/5.TXT", "x"},
          {"memodata/notes.txt", "x"},
          {"memodata/40000.txt", "x"},
          {"memodata/.memo.csv.tmp12-3", "ours"}},
         {},
         kHeader + "\r\n" + l2 + "\r\n" + l3 + "\r" + l4 + "\r\n"},
        {"orphans",
         {{"memo.ini", Ini("10")},
          {"memodata/memo.csv", kHeader + "\r\n" + l2 + "\r\n"},
          {"memodata/2.txt", "two\r\n"},
          {"memodata/3.txt", kTitle3 + "\r\nbody\r\n"},
          // UTF-8, with a TAB, a control character, a JIS form Linux types and
          // a character CP932 has not.
          {"memodata/9.txt", "a\tb\x01—é end\nbody"},
          {"memodata/10.txt", ""}},
         {{Kind::Unlisted, "3.txt"}, {Kind::Unlisted, "9.txt"}, {Kind::Unlisted, "10.txt"}},
         kHeader + "\r\n" + l2 + "\r\n" + kDate + "\t" + kTitle3 + "\t3.txt\r\n" + kDate + "\ta b" +
             Hex("81 5C") + " end\t9.txt\r\n" + kDate + "\t\t10.txt\r\n"},
        {"orphans, no log",
         {{"memo.ini", Ini("3")}, {"memodata/3.txt", "three"}},
         {{Kind::Unlisted, "3.txt"}},
         kHeader + "\r\n" + kDate + "\tthree\t3.txt\r\n"},
        {"missing files",
         {{"memo.ini", Ini("4")},
          {"memodata/memo.csv", kHeader + "\r\n" + l2 + "\r\n" + l3 + "\r" + note + "\r\n" + l4},
          {"memodata/2.txt", "two\r\n"}},
         {{Kind::Missing, "3.txt", {2}},
          {Kind::NotMemoName, "", {3}},
          {Kind::Missing, "4.txt", {4}}},
         kHeader + "\r\n" + l2 + "\r\n" + note + "\r\n"},
        // A line kept is written back with CR LF, as every rewrite of the log writes it.
        {"missing file, a lone CR ends a line kept",
         {{"memo.ini", Ini("3")},
          {"memodata/memo.csv", kHeader + "\r\n" + l2 + "\r" + l3 + "\r\n"},
          {"memodata/2.txt", "two\r\n"}},
         {{Kind::Missing, "3.txt", {2}}},
         kHeader + "\r\n" + l2 + "\r\n"},
        {"duplicates",
         {{"memo.ini", Ini("3")},
          {"memodata/memo.csv", kHeader + "\r\n" + l2 + "\r\n" + l3 + "\r\n" +
                                    "24/02/02\tagain\t2.txt\r\n" + l3 + "\r\n"},
          {"memodata/2.txt", "two\r\n"},
          {"memodata/3.txt", "three\r\n"}},
         {{Kind::Duplicate, "2.txt", {1, 3}}, {Kind::Duplicate, "3.txt", {2, 4}}},
         kHeader + "\r\n" + l2 + "\r\n" + l3 + "\r\n"},
        {"number behind",
         {{"memo.ini", Ini("3")},
          {"memodata/memo.csv", kHeader + "\r\n" + l2 + "\r\n" + "24/01/07\tseven\t7.txt\r\n"},
          {"memodata/2.txt", "two\r\n"},
          {"memodata/7.txt", "seven\r\n"}},
         {{Kind::NumberBehind, ""}},
         kHeader + "\r\n" + l2 + "\r\n" + "24/01/07\tseven\t7.txt\r\n",
         Ini("7")},
        {"LF log",
         {{"memo.ini", Ini("3")},
          {"memodata/memo.csv", kHeader + "\n" + l2 + "\n" + l3 + "\n"},
          {"memodata/2.txt", "two\r\n"},
          {"memodata/3.txt", "three\r\n"}},
         {{Kind::LineEnds, ""}},
         kHeader + "\r\n" + l2 + "\r\n" + l3 + "\r\n"},
        {"mixed",
         {{"memo.ini", Ini("2")},
          // Mixed line ends; a missing memo; a duplicate; a name that leads
          // out of the data folder; a line with no end.
          {"memodata/memo.csv", kHeader + "\r\n" + l2 + "\n" + l3 + "\r\n" +
                                    "24/01/05\tgone\t5.txt\n" + "24/02/02\tagain\t2.txt\r" +
                                    "24/01/09\tout\t../memo.ini\n" + l4},
          {"memodata/2.txt", "two\r\n"},
          {"memodata/3.txt", "three\r\n"},
          {"memodata/4.txt", "four\r\n"},
          {"memodata/6.txt", "six\r\n"},
          {"memodata/memo.sync-conflict-20240101-120000-ABCDEFG.csv", "theirs"},
          {"memodata/6.txt~", "backup"}},
         {{Kind::LineEnds, ""},
          {Kind::NumberBehind, ""},
          {Kind::Missing, "5.txt", {3}},
          {Kind::NotMemoName, "../memo.ini", {5}},
          {Kind::Duplicate, "2.txt", {1, 4}},
          {Kind::Unlisted, "6.txt"},
          {Kind::Unreadable, "8.txt"},
          {Kind::ForeignCopy, "6.txt~"},
          {Kind::ForeignCopy, "memo.sync-conflict-20240101-120000-ABCDEFG.csv"}},
         kHeader + "\r\n" + l2 + "\r\n" + l3 + "\r\n" + "24/01/09\tout\t../memo.ini\r\n" + l4 +
             "\r\n" + kDate + "\tsix\t6.txt\r\n",
         Ini("8"),
         // A link named like a memo, to a file outside the data folder.
         [](const TestFolder& dir) {
             fs::create_symlink("../memo.ini", dir.file("memodata/8.txt"));
         }},
    };
}

void Build(const TestFolder& dir, const Case& c)
{
    dir.makeFolder("memodata");
    for (const auto& [path, bytes] : c.files)
        dir.write(path, bytes);
    if (c.extra)
        c.extra(dir);
}

TEST(CatalogueCheckTest, FindsAndMendsEachCatalogue)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        TestFolder dir;
        Build(dir, c);
        FaultyFileSystem watched;
        MemoStore store(dir.path(), PathStyle::Posix, watched);
        CatalogueCheck check(store);
        check.setDateOf(DateOf);

        const CheckReport report = check.Run();
        EXPECT_FALSE(report.cancelled);
        EXPECT_EQ(Summary(report), c.found);
        for (const CheckFinding& f : report.findings) {
            EXPECT_FALSE(f.what.empty());
            EXPECT_FALSE(f.mend.empty());
        }
        // Nothing outside the data folder but the settings file is read, and
        // no name of the log that is not plain is followed.
        for (const FsCallRecord& call : watched.calls()) {
            EXPECT_TRUE(call.path.rfind(dir.file("memodata"), 0) == 0 ||
                        call.path == dir.file("memo.ini"))
                << test::Describe(call);
            EXPECT_EQ(call.path.find(".."), std::string::npos) << test::Describe(call);
        }
        const std::map<std::string, std::string> others = [&] {
            std::map<std::string, std::string> m;
            for (const auto& [path, bytes] : c.files)
                if (path != "memodata/memo.csv" && path != "memo.ini")
                    m[path] = bytes;
            return m;
        }();

        // すべて直す: in the order found, each checked again on disk.
        const MendReport mended = check.Mend(report, All(report));
        ASSERT_EQ(mended.results.size(), report.findings.size());
        EXPECT_EQ(mended.log, MendReport::Log::AsChecked);
        EXPECT_EQ(mended.note, "");
        for (std::size_t i = 0; i < report.findings.size(); ++i) {
            const CheckFinding& f = report.findings[i];
            const MendResult& r = mended.results[i];
            EXPECT_EQ(r.outcome, f.canMend ? Outcome::Mended : Outcome::NotMendable)
                << f.what << " " << r.message;
        }
        EXPECT_EQ(dir.read("memodata/memo.csv"),
                  c.found.empty() && !c.files.count("memodata/memo.csv")
                      ? std::string(test::kMissing)
                      : c.logAfter);
        EXPECT_EQ(dir.read("memo.ini"), c.iniAfter.value_or(c.files.at("memo.ini")));
        for (const auto& [path, bytes] : others)
            EXPECT_EQ(dir.read(path), bytes) << path;

        // Mended: a second check finds only what 直す leaves alone, and a
        // second 直す of an old finding writes nothing.
        std::vector<Found> left;
        for (const Found& f : c.found)
            if (f.kind == Kind::NotMemoName || f.kind == Kind::Unreadable ||
                f.kind == Kind::ForeignCopy)
                left.push_back(f);
        const CheckReport again = check.Run();
        std::vector<Found> leftNow = Summary(again);
        // Line numbers move once lines are removed.
        for (Found& f : leftNow)
            f.lines.clear();
        for (Found& f : left)
            f.lines.clear();
        EXPECT_EQ(leftNow, left);
        // Lines it removed are lines the check read gone: the log is left as it is.
        const MendReport twice = check.Mend(report, All(report));
        for (std::size_t i = 0; i < report.findings.size(); ++i) {
            const CheckFinding& f = report.findings[i];
            if (f.canMend) {
                EXPECT_TRUE(twice.results[i].outcome == Outcome::Gone ||
                            twice.results[i].outcome == Outcome::LeftAlone)
                    << f.what;
            }
        }
        EXPECT_EQ(dir.read("memodata/memo.csv"),
                  c.found.empty() && !c.files.count("memodata/memo.csv")
                      ? std::string(test::kMissing)
                      : c.logAfter);
    }
}

TEST(CatalogueCheckTest, TitlesSayWhatTheyLeaveOut)
{
    TestFolder dir;
    dir.makeFolder("memodata");
    dir.write("memo.ini", Ini("9"));
    dir.write("memodata/memo.csv", kHeader + "\r\n");
    dir.write("memodata/9.txt", "a\tb\x01—é end\nbody");
    dir.write("memodata/5.txt", "\r\nsecond line");
    // A first line longer than ﾀｲﾄﾙ設定 reads: the title is its head.
    dir.write("memodata/7.txt", std::string(200 * 1024, 'x'));
    MemoStore store(dir.path(), PathStyle::Posix);
    CatalogueCheck check(store);
    const CheckReport report = check.Run();
    ASSERT_EQ(report.findings.size(), 3u);
    // The real date: the file's modification day, local time.
    struct stat st;
    ASSERT_EQ(::stat(dir.file("memodata/9.txt").c_str(), &st), 0);
    std::tm local{};
    char date[16] = {};
    ASSERT_NE(localtime_r(&st.st_mtime, &local), nullptr);
    std::strftime(date, sizeof date, "%y/%m/%d", &local);

    const std::string& five = report.findings[0].mend;
    EXPECT_NE(five.find("先頭行が空なので、タイトルは空になります。"), std::string::npos) << five;
    const std::string& seven = report.findings[1].mend;
    EXPECT_NE(seven.find("先頭行が長いので"), std::string::npos) << seven;
    const std::string& nine = report.findings[2].mend;
    EXPECT_NE(nine.find(std::string(date) + " a b― end 9.txt"), std::string::npos) << nine;
    EXPECT_NE(nine.find("タイトルの文字「—」は「―」にします。"), std::string::npos) << nine;
    EXPECT_NE(nine.find("タイトルの文字「é」はログファイルに書けないので省きます。"),
              std::string::npos)
        << nine;
    EXPECT_NE(nine.find("(U+0001)"), std::string::npos) << nine;

    for (const MendResult& r : check.Mend(report, All(report)).results)
        EXPECT_EQ(r.outcome, Outcome::Mended);
    const std::string log = dir.read("memodata/memo.csv");
    EXPECT_NE(
        log.find("\r\n" + std::string(date) + "\t" + std::string(64 * 1024, 'x') + "\t7.txt\r\n"),
        std::string::npos);
    EXPECT_NE(log.find(std::string(date) + "\ta b" + Hex("81 5C") + " end\t9.txt\r\n"),
              std::string::npos);
}

TEST(CatalogueCheckTest, FindingChangedSinceTheCheckIsCheckedAgain)
{
    TestFolder dir;
    dir.makeFolder("memodata");
    const std::string l2 = "24/01/02\ttwo\t2.txt";
    const std::string l3 = "24/01/03\tthree\t3.txt";
    dir.write("memo.ini", Ini("3"));
    dir.write("memodata/memo.csv", kHeader + "\r\n" + l2 + "\r\n" + l3 + "\r\n");
    dir.write("memodata/2.txt", "two");
    dir.write("memodata/4.txt", "four");
    MemoStore store(dir.path(), PathStyle::Posix);
    CatalogueCheck check(store);
    check.setDateOf(DateOf);
    CheckReport report = check.Run();
    ASSERT_EQ(Summary(report), (std::vector<Found>{{Kind::NumberBehind, ""},
                                                   {Kind::Missing, "3.txt", {2}},
                                                   {Kind::Unlisted, "4.txt"}}));

    // Meanwhile another program lists 4.txt, brings 3.txt back, and a store
    // takes a number past the highest.
    const std::string l4 = "24/01/04\tfour\t4.txt";
    const std::string log = kHeader + "\r\n" + l2 + "\r\n" + l3 + "\r\n" + l4 + "\r\n";
    dir.write("memodata/memo.csv", log);
    dir.write("memodata/3.txt", "three");
    dir.write("memo.ini", Ini("5"));
    const MendReport mended = check.Mend(report, All(report));
    EXPECT_EQ(mended.log, MendReport::Log::ReadAgain);
    for (std::size_t i = 0; i < report.findings.size(); ++i) {
        const MendResult& r = mended.results[i];
        EXPECT_EQ(r.outcome, Outcome::Gone) << report.findings[i].what;
        EXPECT_FALSE(r.message.empty());
    }
    EXPECT_EQ(dir.read("memodata/memo.csv"), log);
    EXPECT_EQ(dir.read("memo.ini"), Ini("5"));

    // The missing line moved down by one added above it: the line removed is
    // the one with its bytes, wherever it stands now.
    dir.remove("memodata/3.txt");
    dir.write("memodata/memo.csv", kHeader + "\r\n" + l4 + "\r\n" + l2 + "\r\n" + l3 + "\r\n");
    report = check.Run();
    ASSERT_EQ(Summary(report), (std::vector<Found>{{Kind::Missing, "3.txt", {3}}}));
    dir.write("memodata/memo.csv",
              kHeader + "\r\n" + l4 + "\r\n" + "new\tline\t4.txt\r\n" + l2 + "\r\n" + l3 + "\r\n");
    const MendReport moved = check.Mend(report, {0});
    EXPECT_EQ(moved.results.at(0).outcome, Outcome::Mended);
    EXPECT_EQ(moved.log, MendReport::Log::ReadAgain);
    EXPECT_NE(moved.note.find("読み直して"), std::string::npos) << moved.note;
    EXPECT_EQ(dir.read("memodata/memo.csv"),
              kHeader + "\r\n" + l4 + "\r\n" + "new\tline\t4.txt\r\n" + l2 + "\r\n");

    // A lone LF: the log's other lines wait for their line ends.
    dir.write("memodata/memo.csv", kHeader + "\n" + l2 + "\r\n");
    dir.write("memodata/5.txt", "five");
    report = check.Run();
    std::size_t unlisted = report.findings.size();
    for (std::size_t i = 0; i < report.findings.size(); ++i)
        if (report.findings[i].kind == Kind::Unlisted && report.findings[i].fileName == "5.txt")
            unlisted = i;
    ASSERT_LT(unlisted, report.findings.size());
    EXPECT_EQ(MendOne(check, report, unlisted).outcome, Outcome::Waits);
    EXPECT_EQ(dir.read("memodata/memo.csv"), kHeader + "\n" + l2 + "\r\n");
}

// Another program appends a line between a mend's read of the log and its
// rename (at the last call on the synced temporary): the line stays, and the
// mend is made of the log as it is then.
TEST(CatalogueCheckTest, ALineAppendedRightBeforeTheRewriteStays)
{
    const std::string l2 = "24/01/02\t" + kOdd + "\t2.txt";
    const std::string l3 = "24/01/03\tthree\t3.txt";
    const std::string added = "24/03/03\tadded\t2.txt\r\n";
    struct Race
    {
        const char* name;
        std::string log;
        Kind kind;
        std::string logAfter;
    };
    const Race races[] = {
        {"line ends", kHeader + "\n" + l2 + "\n", Kind::LineEnds,
         kHeader + "\r\n" + l2 + "\r\n" + added},
        {"missing", kHeader + "\r\n" + l2 + "\r\n" + l3 + "\r\n", Kind::Missing,
         kHeader + "\r\n" + l2 + "\r\n" + added},
        {"duplicate", kHeader + "\r\n" + l2 + "\r\n" + l2 + "\r\n", Kind::Duplicate,
         kHeader + "\r\n" + l2 + "\r\n" + added},
    };
    for (const Race& race : races) {
        SCOPED_TRACE(race.name);
        TestFolder dir;
        dir.makeFolder("memodata");
        dir.write("memo.ini", Ini("3"));
        dir.write("memodata/memo.csv", race.log);
        dir.write("memodata/2.txt", "two");
        FaultyFileSystem disk;
        MemoStore store(dir.path(), PathStyle::Posix, disk);
        CatalogueCheck check(store);
        const CheckReport report = check.Run();
        int appended = 0;
        disk.failWhen([&](const FsCallRecord& call) {
            if (call.kind == test::FsCall::Chmod &&
                call.path.find("/.memo.csv.tmp") != std::string::npos && appended++ == 0)
                dir.write("memodata/memo.csv", dir.read("memodata/memo.csv") + added);
            return 0;
        });
        MendResult result;
        for (std::size_t i = 0; i < report.findings.size(); ++i)
            if (report.findings[i].kind == race.kind)
                result = MendOne(check, report, i);
        disk.failNothing();
        EXPECT_EQ(appended, 2) << "read again and rewritten once more";
        EXPECT_EQ(result.outcome, Outcome::Mended) << result.message;
        EXPECT_EQ(dir.read("memodata/memo.csv"), race.logAfter);
    }
}

// Another program writes the log before every rename a mend tries: the mend
// gives up after a few tries and says the finding changed, the log as the
// other program left it.
TEST(CatalogueCheckTest, ALogThatKeepsChangingIsLeftAndToldAsChanged)
{
    const std::string l2 = "24/01/02\ttwo\t2.txt";
    const std::string l3 = "24/01/03\tthree\t3.txt";
    TestFolder dir;
    dir.makeFolder("memodata");
    dir.write("memo.ini", Ini("3"));
    dir.write("memodata/memo.csv", kHeader + "\r\n" + l2 + "\r\n" + l3 + "\r\n");
    dir.write("memodata/2.txt", "two");
    FaultyFileSystem disk;
    MemoStore store(dir.path(), PathStyle::Posix, disk);
    CatalogueCheck check(store);
    const CheckReport report = check.Run();
    ASSERT_EQ(Summary(report), (std::vector<Found>{{Kind::Missing, "3.txt", {2}}}));
    int writes = 0;
    disk.failWhen([&](const FsCallRecord& call) {
        if (call.kind == test::FsCall::Chmod &&
            call.path.find("/.memo.csv.tmp") != std::string::npos && writes < 100)
            dir.write("memodata/memo.csv", dir.read("memodata/memo.csv") + "24/03/0" +
                                               std::to_string(++writes % 10) +
                                               "\tadded\t2.txt\r\n");
        return 0;
    });
    const MendResult result = MendOne(check, report, 0);
    disk.failNothing();
    EXPECT_GT(writes, 1);
    EXPECT_LT(writes, 10) << "the tries are bounded";
    EXPECT_EQ(result.outcome, Outcome::Gone);
    EXPECT_NE(result.message.find("点検のあとで変わっていたので"), std::string::npos)
        << result.message;
    std::string log = kHeader + "\r\n" + l2 + "\r\n" + l3 + "\r\n";
    for (int i = 1; i <= writes; ++i)
        log += "24/03/0" + std::to_string(i % 10) + "\tadded\t2.txt\r\n";
    EXPECT_EQ(dir.read("memodata/memo.csv"), log);
}

// A catalogue whose log lists the memos 2 to 1 + listed, with unlisted memos
// after them (1 + listed + 1 on): what すべて直す adopts.
std::string ListedLog(int listed)
{
    std::string log = kHeader + "\r\n";
    for (int n = 2; n < 2 + listed; ++n)
        log += "24/01/01\tlisted " + std::to_string(n) + "\t" + std::to_string(n) + ".txt\r\n";
    return log;
}

void LayCatalogue(const TestFolder& dir, int listed, int unlisted)
{
    dir.makeFolder("memodata");
    dir.write("memo.ini", Ini(std::to_string(1 + listed + unlisted)));
    dir.write("memodata/memo.csv", ListedLog(listed));
    for (int n = 2; n < 2 + listed + unlisted; ++n)
        dir.write("memodata/" + std::to_string(n) + ".txt", "memo " + std::to_string(n) + "\r\n");
}

// The line すべて直す adds for memo n of LayCatalogue.
std::string EntryOf(int n)
{
    return kDate + "\tmemo " + std::to_string(n) + "\t" + std::to_string(n) + ".txt\r\n";
}

// Another program renames its log in, as a sync engine does.
void RenameIn(const TestFolder& dir, const std::string& bytes)
{
    dir.write("memodata/theirs.tmp", bytes);
    if (::rename(dir.file("memodata/theirs.tmp").c_str(), dir.file("memodata/memo.csv").c_str()))
        throw std::runtime_error("rename");
}

// Another program empties the log, removes it, takes a line out of it, or is
// in the middle of writing it when すべて直す is pressed: that is not the log
// the check read, and it is left as the other program left it, the mend
// saying so; a log that only gained lines is read again and mended on.
TEST(CatalogueCheckTest, ALogChangedSinceTheCheckIsLeftAloneOrReadAgainAndSaysWhich)
{
    using Log = MendReport::Log;
    const std::string listed = ListedLog(2);
    struct Change
    {
        const char* name;
        std::optional<std::string> logNow; // nothing: removed
        Log log;
    };
    const Change changes[] = {
        {"emptied", "", Log::LeftAlone},
        {"removed", std::nullopt, Log::LeftAlone},
        {"a line taken out", kHeader + "\r\n24/01/01\tlisted 3\t3.txt\r\n", Log::LeftAlone},
        {"a line being written", listed + "24/02/02\tadd", Log::LeftAlone},
        {"a line added", listed + "24/02/02\tadded\t2.txt\r\n", Log::ReadAgain},
        {"its line ends made CR LF", kHeader + "\r\n" + listed.substr(kHeader.size() + 2),
         Log::AsChecked},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        TestFolder dir;
        LayCatalogue(dir, 2, 6);
        MemoStore store(dir.path(), PathStyle::Posix);
        CatalogueCheck check(store);
        check.setDateOf(DateOf);
        const CheckReport report = check.Run();
        ASSERT_EQ(report.findings.size(), 6u);
        if (c.logNow)
            dir.write("memodata/memo.csv", *c.logNow);
        else
            dir.remove("memodata/memo.csv");

        const MendReport mended = check.Mend(report, All(report));
        EXPECT_EQ(mended.log, c.log);
        std::string entries;
        for (int n = 4; n < 10; ++n)
            entries += EntryOf(n);
        if (c.log == Log::LeftAlone) {
            EXPECT_EQ(mended.changed(), 0);
            for (const MendResult& r : mended.results)
                EXPECT_EQ(r.outcome, Outcome::LeftAlone);
            EXPECT_NE(mended.note.find("点検のあとで書き換えられていたので、ログファイルは直しま"
                                       "せんでした。"),
                      std::string::npos)
                << mended.note;
            EXPECT_EQ(dir.read("memodata/memo.csv"),
                      c.logNow.value_or(std::string(test::kMissing)));
        } else {
            EXPECT_EQ(mended.changed(), 6);
            EXPECT_EQ(mended.note.find("読み直して") != std::string::npos, c.log == Log::ReadAgain)
                << mended.note;
            EXPECT_EQ(dir.read("memodata/memo.csv"), *c.logNow + entries);
        }
    }
}

// Another program renames its log in at the very moment the mend's rewrite
// takes the log's name, after the mend's last look at it: the rename is a
// trade of names, what it took out is not the log read, the names are traded
// back, and the other program's log stays whole; the mend reads it again, or
// leaves it when a line the check read went.
class RenameAtTheRename : public test::ForwardingFileSystem
{
public:
    RenameAtTheRename(std::string log, std::function<void()> renameIn)
        : m_log(std::move(log)), m_renameIn(std::move(renameIn))
    {}
    int renamedIn() const { return m_renamedIn; }

    int rename(const std::string& from, const std::string& to) override
    {
        fire(from, to);
        return ForwardingFileSystem::rename(from, to);
    }
    int renameExchange(const std::string& from, const std::string& to) override
    {
        fire(from, to);
        return ForwardingFileSystem::renameExchange(from, to);
    }

private:
    void fire(const std::string& from, const std::string& to)
    {
        if (m_renamedIn == 0 && to == m_log && from.find("/.memo.csv.tmp") != std::string::npos) {
            ++m_renamedIn;
            m_renameIn();
        }
    }

    std::string m_log;
    std::function<void()> m_renameIn;
    int m_renamedIn = 0;
};

TEST(CatalogueCheckTest, ALogRenamedInAtTheMomentOfTheRenameIsTradedBackWhole)
{
    using Log = MendReport::Log;
    // 2.txt and 3.txt listed, 3.txt gone; 4.txt unlisted.
    const std::string checked = ListedLog(2);
    const std::string two = "24/01/01\tlisted 2\t2.txt\r\n";
    struct Race
    {
        const char* name;
        std::string theirs;
        Log log;
        std::string logAfter;
    };
    const Race races[] = {
        {"theirs adds a line", checked + "24/09/09\ttheirs\t2.txt\r\n", Log::ReadAgain,
         kHeader + "\r\n" + two + "24/09/09\ttheirs\t2.txt\r\n" + EntryOf(4)},
        {"theirs takes a line out", kHeader + "\r\n" + two + "24/09/09\ttheirs\t2.txt\r\n",
         Log::LeftAlone, kHeader + "\r\n" + two + "24/09/09\ttheirs\t2.txt\r\n"},
    };
    for (const Race& race : races) {
        SCOPED_TRACE(race.name);
        TestFolder dir;
        LayCatalogue(dir, 2, 1);
        dir.remove("memodata/3.txt");
        RenameAtTheRename disk(dir.file("memodata/memo.csv"), [&] { RenameIn(dir, race.theirs); });
        MemoStore store(dir.path(), PathStyle::Posix, disk);
        CatalogueCheck check(store);
        check.setDateOf(DateOf);
        const CheckReport report = check.Run();
        ASSERT_EQ(Summary(report),
                  (std::vector<Found>{{Kind::Missing, "3.txt", {2}}, {Kind::Unlisted, "4.txt"}}));
        const MendReport mended = check.Mend(report, All(report));
        EXPECT_EQ(disk.renamedIn(), 1);
        EXPECT_EQ(mended.log, race.log);
        EXPECT_EQ(dir.read("memodata/memo.csv"), race.logAfter);
        EXPECT_EQ(mended.changed(), race.log == Log::ReadAgain ? 2 : 0);
        // Nothing is left beside the log: neither theirs nor ours.
        for (const std::string& name : dir.names("memodata"))
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    }
}

// While すべて直す adopts 2,000 memos, another program renames a new log in
// about 100 times a second (and then stops): its last log is never lost.
// Logs that keep every line the check read are read again and mended on;
// logs that take one out are left alone, and the mend says so.
TEST(CatalogueCheckTest, LogsAnotherProgramRenamesInWhileAllIsMendedAreNeverLost)
{
    using Log = MendReport::Log;
    constexpr int kListed = 10;
    constexpr int kUnlisted = 2000;
    for (const bool keepsLines : {true, false}) {
        SCOPED_TRACE(keepsLines ? "keeps every line" : "takes a line out");
        TestFolder dir;
        LayCatalogue(dir, kListed, kUnlisted);
        MemoStore store(dir.path(), PathStyle::Posix);
        CatalogueCheck check(store);
        check.setDateOf(DateOf);
        const CheckReport report = check.Run();
        ASSERT_EQ(report.findings.size(), static_cast<std::size_t>(kUnlisted));
        const std::string base = keepsLines ? ListedLog(kListed) : ListedLog(kListed - 1);
        std::atomic<int> renamed{0};
        std::string last;
        std::thread other([&] {
            for (int k = 1; k <= 20; ++k) {
                last = base + "24/09/09\ttheirs " + std::to_string(k) + "\t2.txt\r\n";
                RenameIn(dir, last);
                ++renamed;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        while (renamed.load() == 0)
            std::this_thread::yield();
        MendProgress progress;
        const MendReport mended = check.Mend(report, All(report), &progress);
        other.join();
        EXPECT_EQ(progress.done.load(), progress.total.load());
        const std::string log = dir.read("memodata/memo.csv");
        ASSERT_GE(log.size(), last.size());
        EXPECT_EQ(log.substr(0, last.size()), last) << "the other program's last log, whole";
        if (keepsLines) {
            EXPECT_EQ(mended.log, Log::ReadAgain);
            for (const MendResult& r : mended.results)
                EXPECT_TRUE(r.outcome == Outcome::Mended || r.outcome == Outcome::Gone)
                    << r.message;
            // Written only onto the log read: what follows theirs is every memo adopted.
            if (log.size() > last.size()) {
                std::string entries;
                for (int n = 2 + kListed; n < 2 + kListed + kUnlisted; ++n)
                    entries += EntryOf(n);
                EXPECT_EQ(log.substr(last.size()), entries);
            }
        } else {
            EXPECT_EQ(mended.log, Log::LeftAlone);
            EXPECT_EQ(mended.changed(), 0);
            EXPECT_EQ(log, last);
        }
    }
}

// While すべて直す adopts 2,000 memos, another program saves the log in place
// (emptied, then written, as some editors save) 40 times a second, the last
// save slow: that save stays in the log whole.
TEST(CatalogueCheckTest, ALogSavedInPlaceWhileAllIsMendedKeepsItsLastSave)
{
    constexpr int kListed = 10;
    constexpr int kUnlisted = 2000;
    TestFolder dir;
    LayCatalogue(dir, kListed, kUnlisted);
    MemoStore store(dir.path(), PathStyle::Posix);
    CatalogueCheck check(store);
    check.setDateOf(DateOf);
    const CheckReport report = check.Run();
    ASSERT_EQ(report.findings.size(), static_cast<std::size_t>(kUnlisted));
    std::atomic<int> saved{0};
    std::string last;
    std::thread other([&] {
        for (int k = 1; k <= 8; ++k) {
            last = ListedLog(kListed) + "24/09/09\ttheirs " + std::to_string(k) + "\t2.txt\r\n";
            const int fd = ::open(dir.file("memodata/memo.csv").c_str(), O_WRONLY | O_TRUNC);
            ASSERT_GE(fd, 0);
            // The last save is slow to come after its emptying.
            std::this_thread::sleep_for(std::chrono::milliseconds(k < 8 ? 2 : 60));
            ASSERT_EQ(::write(fd, last.data(), last.size()), static_cast<ssize_t>(last.size()));
            ASSERT_EQ(::close(fd), 0);
            ++saved;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    });
    while (saved.load() == 0)
        std::this_thread::yield();
    const MendReport mended = check.Mend(report, All(report));
    other.join();
    const std::string log = dir.read("memodata/memo.csv");
    ASSERT_GE(log.size(), last.size());
    EXPECT_EQ(log.substr(0, last.size()), last) << "the other program's last save, whole";
    EXPECT_NE(mended.log, MendReport::Log::AsChecked);
}

TEST(CatalogueCheckTest, AFolderOrAFifoNamedLikeAMemoIsToldAndLeft)
{
    TestFolder dir;
    dir.write("memodata/memo.csv", kHeader + "\r\n");
    dir.makeFolder("memodata/3.txt");
    ASSERT_EQ(::mkfifo(dir.file("memodata/4.txt").c_str(), 0600), 0);
    MemoStore store(dir.path(), PathStyle::Posix);
    CatalogueCheck check(store);
    const CheckReport report = check.Run();
    ASSERT_EQ(Summary(report),
              (std::vector<Found>{{Kind::Unreadable, "3.txt"}, {Kind::Unreadable, "4.txt"}}));
    for (std::size_t i = 0; i < report.findings.size(); ++i) {
        const CheckFinding& f = report.findings[i];
        EXPECT_NE(f.what.find("ファイルではありません。"), std::string::npos) << f.what;
        EXPECT_EQ(MendOne(check, report, i).outcome, Outcome::NotMendable);
    }
    EXPECT_EQ(dir.read("memodata/memo.csv"), kHeader + "\r\n");
}

TEST(CatalogueCheckTest, StopsWhenCancelled)
{
    TestFolder dir;
    dir.makeFolder("memodata");
    dir.write("memodata/memo.csv", kHeader + "\r\n");
    dir.write("memodata/2.txt", "two");
    MemoStore store(dir.path(), PathStyle::Posix);
    const std::atomic<bool> cancel{true};
    EXPECT_TRUE(CatalogueCheck(store).Run(&cancel).cancelled);
}

TEST(CatalogueCheckTest, NoDataFolderIsSaid)
{
    TestFolder dir;
    MemoStore store(dir.path(), PathStyle::Posix);
    const CheckReport report = CatalogueCheck(store).Run();
    EXPECT_TRUE(report.findings.empty());
    EXPECT_EQ(report.problem, "データフォルダ memodata を読めないので、点検できませんでした。");
}

// Every call of each mend failed in turn, once (ENOSPC, EIO) and from there on
// (a kill): each file holds its old bytes or its new ones, and what the user is
// told matches what is on disk.
TEST(CatalogueCheckTest, EveryMendIsAllOrNothing)
{
    const std::vector<Case> cases = Cases();
    auto named = [&](std::string_view name) {
        for (const Case& c : cases)
            if (c.name == name)
                return &c;
        throw std::logic_error("no case " + std::string(name));
    };
    struct Mend
    {
        const Case* from;
        Kind kind;
    };
    const Mend mends[] = {
        {named("mixed"), Kind::LineEnds},           {named("orphans"), Kind::Unlisted},
        {named("orphans, no log"), Kind::Unlisted}, {named("missing files"), Kind::Missing},
        {named("duplicates"), Kind::Duplicate},     {named("mixed"), Kind::NumberBehind}};
    for (const Mend& mend : mends) {
        SCOPED_TRACE(std::string(mend.from->name) + " " + KindName(mend.kind));
        // The files as one clean mend leaves them.
        std::optional<std::string> logNew, iniNew;
        test::ForEachCallFault([&](test::FaultRun& run) {
            TestFolder dir;
            Build(dir, *mend.from);
            const auto logOld = dir.bytes("memodata/memo.csv");
            const auto iniOld = dir.bytes("memo.ini");
            MemoStore store(dir.path(), PathStyle::Posix, run.fs());
            CatalogueCheck check(store);
            check.setDateOf(DateOf);
            const CheckReport report = check.Run();
            run.start();
            MendResult result;
            for (std::size_t i = 0; i < report.findings.size(); ++i)
                if (report.findings[i].kind == mend.kind) {
                    result = MendOne(check, report, i);
                    break;
                }
            run.stop();
            if (!run.fault()) {
                ASSERT_EQ(result.outcome, Outcome::Mended);
                logNew = dir.bytes("memodata/memo.csv");
                iniNew = dir.bytes("memo.ini");
                return;
            }
            const auto logNow = dir.bytes("memodata/memo.csv");
            const auto iniNow = dir.bytes("memo.ini");
            EXPECT_TRUE(logNow == logOld || logNow == logNew);
            EXPECT_TRUE(iniNow == iniOld || iniNow == iniNew);
            if (run.killed())
                return; // nothing told counts after a kill
            if (result.changed()) {
                EXPECT_EQ(logNow, logNew);
                EXPECT_EQ(iniNow, iniNew);
                EXPECT_EQ(result.outcome == Outcome::Unconfirmed, !result.message.empty());
            } else {
                EXPECT_EQ(logNow, logOld);
                EXPECT_EQ(iniNow, iniOld);
                EXPECT_FALSE(result.message.empty());
            }
            // No temporary is left beside the files after a plain failure.
            for (const std::string& name : dir.names("memodata"))
                EXPECT_TRUE(mend.from->files.count("memodata/" + name) || name == "memo.csv" ||
                            name == "8.txt" || run.killed())
                    << name;
        });
    }
}

} // namespace
} // namespace patapata
