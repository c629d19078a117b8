// ﾒﾓ点検 over catalogues built in a test folder: what it finds, the bytes each
// file holds after 直す, and every write of a mend failed in turn.
#include "catalogue/commands/CatalogueCheck.h"
#include "store/MemoStore.h"
#include "support/CallFaults.h"
#include "support/FaultyFileSystem.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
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
