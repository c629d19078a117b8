/*
 * Creates, reads and rewrites memo.ini in a fresh TestFolder and compares the file byte for byte,
 * often also checking that no other file is left behind. A setting is a marker line such as
 * [TITLE] with its value on the next line. ReadSetting decodes the line after the first marker,
 * ReplaceSetting rewrites the line after a marker, and TakeNextMemoNumber raises the [NUMBER]
 * value by one, stores it and fills the NewMemo fields. Values are UTF-8 in the code and CP932 in
 * the file. A refused call must leave the old bytes as they were.
 */
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace patapata {
namespace {

using test::Hex;
using test::TestFolder;

// "ぱたぱたノート" in CP932, written out by hand.
const std::string kTitleBytes = Hex("82 CF 82 BD 82 CF 82 BD 83 6D 81 5B 83 67");
// Built from kTitleBytes, so it has to stay below it: constants of one file that are set at run
// time are initialised in the order of their definition.
const std::string kDefaults =
    "[EDITOR]\r\nNOTEPAD.EXE\r\n[NUMBER]\r\n1\r\n[TITLE]\r\n" + kTitleBytes + "\r\n";

TEST(Settings, DefaultsAreSixLinesByteForByte)
{
    TestFolder dir;
    MemoStore store = dir.store();
    ASSERT_TRUE(store.WriteDefaultSettings());
    EXPECT_EQ(dir.read("memo.ini"), kDefaults);
    // The folder holds the finished file alone, so a helper file used while writing would show up
    // here.
    EXPECT_EQ(dir.names(), std::set<std::string>{"memo.ini"});
    auto title = store.ReadSetting(Setting::Title);
    ASSERT_TRUE(title);
    // The stored bytes are CP932, and the caller gets UTF-8.
    EXPECT_EQ(*title, "ぱたぱたノート");
    EXPECT_EQ(*store.ReadSetting(Setting::Editor), "NOTEPAD.EXE");

    // Never over an existing file: it may be another program's, come since the
    // last look; it stays byte for byte and nothing else is left.
    const std::string other = "junk\r\nmore junk that is longer than the defaults are, by far\r\n";
    dir.write("memo.ini", other);
    auto taken = store.WriteDefaultSettings();
    // The refusal is a distinct error, so a caller can tell a file that was already there from a
    // failed write.
    ASSERT_FALSE(taken);
    EXPECT_TRUE(taken.error().isFileExists());
    EXPECT_EQ(dir.read("memo.ini"), other);
    EXPECT_EQ(dir.names(), std::set<std::string>{"memo.ini"});
}

TEST(Settings, ReadSettingCases)
{
    struct Case
    {
        const char* name;
        std::string file;
        Setting setting;
        bool ok;
        std::string value; // the value, or nothing when the marker is missing
    };
    // A marker needs a line after it. "[TITLE]\r\n" alone counts as missing, while
    // "[TITLE]\r\n\r\n" has an empty value. In "[TITLE]\r\n\nX\n" the CR LF ends the marker and
    // the LF ends an empty line, so the value is "" and X is not reached.
    static const Case cases[] = {
        {"plain", "[EDITOR]\r\nvi\r\n", Setting::Editor, true, "vi"},
        {"spaces kept", "[EDITOR]\r\n  vi -R \r\n", Setting::Editor, true, "  vi -R "},
        {"first occurrence", "[TITLE]\r\nA\r\n[TITLE]\r\nB\r\n", Setting::Title, true, "A"},
        {"value may be empty", "[TITLE]\r\n\r\n", Setting::Title, true, ""},
        {"value without CR LF at end", "[TITLE]\r\nX", Setting::Title, true, "X"},
        {"lone CR ends lines", "[TITLE]\rX\r", Setting::Title, true, "X"},
        // Linux editors save the file with LF; CR LF still counts as one end.
        {"lone LF ends lines", "[TITLE]\nX\r\n", Setting::Title, true, "X"},
        {"LF only", "[EDITOR]\nvi\n[NUMBER]\n5\n[TITLE]\nT\n", Setting::Title, true, "T"},
        {"mixed line ends", "[EDITOR]\r\nvi\n[TITLE]\rT\r\n", Setting::Title, true, "T"},
        {"CR LF then LF is an empty value", "[TITLE]\r\n\nX\n", Setting::Title, true, ""},
        {"LF then CR is an empty value", "[TITLE]\n\rX\n", Setting::Title, true, ""},
        {"marker last with LF", "[EDITOR]\nvi\n[TITLE]\n", Setting::Title, false, ""},
        {"other case is no marker", "[editor]\r\nvi\r\n", Setting::Editor, false, ""},
        {"no trimming", " [EDITOR]\r\nvi\r\n", Setting::Editor, false, ""},
        {"marker is last line", "[NUMBER]\r\n1\r\n[TITLE]\r\n", Setting::Title, false, ""},
        {"empty file", "", Setting::Title, false, ""},
        {"decoded from CP932", "[TITLE]\r\n" + kTitleBytes + "\r\n", Setting::Title, true,
         "ぱたぱたノート"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder dir;
        dir.write("memo.ini", c.file);
        auto value = dir.store().ReadSetting(c.setting);
        // Asserted first, because the branches below read the value or the error, and just one of
        // them is there.
        ASSERT_EQ(value.ok(), c.ok);
        if (c.ok)
            EXPECT_EQ(*value, c.value);
        else
            EXPECT_EQ(value.error().code, ErrorCode::MarkerMissing);
    }
}

TEST(Settings, ReadSettingTellsMissingFromUnreadable)
{
    TestFolder dir;
    auto missing = dir.store().ReadSetting(Setting::Editor);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ErrorCode::FileMissing);
    // A folder under the file's name exists but cannot be read as a file. That must not look like
    // a missing file, or a caller could take it for a first start.
    dir.makeFolder("memo.ini");
    auto folder = dir.store().ReadSetting(Setting::Editor);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().code, ErrorCode::Io);
    // The system's error number comes along for the message. Which number it is stays open.
    EXPECT_NE(folder.error().sysErrno, 0);
}

TEST(Settings, ReplaceSettingCases)
{
    struct Case
    {
        const char* name;
        std::string before;
        Setting setting;
        const char* value;
        std::string after;
    };
    // The flag rule, traced with the value v: the first [TITLE] sets it, the second is written as
    // v but sets it again because it was read as a marker, and x then becomes v as well. The
    // comparison is on bytes: U+301C must go out as 81 60, and a line that is not replaced keeps
    // even bytes that do not decode.
    static const Case cases[] = {
        {"defaults", kDefaults, Setting::Editor, "vi",
         "[EDITOR]\r\nvi\r\n[NUMBER]\r\n1\r\n[TITLE]\r\n" + kTitleBytes + "\r\n"},
        {"notes and blank lines stay in place",
         "; note\r\n\r\n[EDITOR]\r\nvi\r\n\r\n[TITLE]\r\nold\r\n; end\r\n", Setting::Title, "new",
         "; note\r\n\r\n[EDITOR]\r\nvi\r\n\r\n[TITLE]\r\nnew\r\n; end\r\n"},
        {"marker as last line changes nothing", "[EDITOR]\r\nvi\r\n[TITLE]\r\n", Setting::Title,
         "x", "[EDITOR]\r\nvi\r\n[TITLE]\r\n"},
        {"marker as last line without CR LF gains it", "[EDITOR]\r\nvi\r\n[TITLE]", Setting::Title,
         "x", "[EDITOR]\r\nvi\r\n[TITLE]\r\n"},
        {"every occurrence", "[TITLE]\r\na\r\nz\r\n[TITLE]\r\nb\r\n", Setting::Title, "c",
         "[TITLE]\r\nc\r\nz\r\n[TITLE]\r\nc\r\n"},
        // The flag follows the line read, so a replaced marker line still sets it.
        {"line after a marker is replaced even if it is a marker", "[TITLE]\r\n[TITLE]\r\nx\r\n",
         Setting::Title, "v", "[TITLE]\r\nv\r\nv\r\n"},
        {"lone CR and missing end normalised", "[EDITOR]\rvi\r[NUMBER]\r\n5", Setting::Number, "6",
         "[EDITOR]\r\nvi\r\n[NUMBER]\r\n6\r\n"},
        {"trailing empty line kept once", "[TITLE]\r\nx\r\n\r\n", Setting::Title, "y",
         "[TITLE]\r\ny\r\n\r\n"},
        {"no marker: lines kept", "a\r\nb\r\n", Setting::Title, "y", "a\r\nb\r\n"},
        {"empty file stays empty", "", Setting::Title, "y", ""},
        {"value with spaces and Japanese", "[TITLE]\r\nx\r\n", Setting::Title, " ぱたぱたノート ",
         "[TITLE]\r\n " + kTitleBytes + " \r\n"},
        {"empty value", "[TITLE]\r\nx\r\n", Setting::Title, "", "[TITLE]\r\n\r\n"},
        // Every line's bytes kept, every line ended by CR LF.
        {"LF only", "; note\n[EDITOR]\nvi\n[NUMBER]\n5\n\n", Setting::Number, "6",
         "; note\r\n[EDITOR]\r\nvi\r\n[NUMBER]\r\n6\r\n\r\n"},
        {"mixed line ends", "[EDITOR]\r\nvi\n[NUMBER]\r5\r\n[TITLE]\nT", Setting::Editor, "ed",
         "[EDITOR]\r\ned\r\n[NUMBER]\r\n5\r\n[TITLE]\r\nT\r\n"},
        {"kept bytes are not decoded", "[TITLE]\nx\n\x87\x90\xFF\n", Setting::Title, "y",
         "[TITLE]\r\ny\r\n\x87\x90\xFF\r\n"},
        {"JIS forms stored as CP932 holds them", "[TITLE]\r\nx\r\n", Setting::Title,
         "10\u6642\u301C12\u6642",
         "[TITLE]\r\n10" + Hex("8E 9E 81 60") + "12" + Hex("8E 9E") + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder dir;
        dir.write("memo.ini", c.before);
        MemoStore store = dir.store();
        // Success does not prove that a value was stored. With no marker, or with one on the last
        // line, the call still succeeds and just the line ends may change.
        ASSERT_TRUE(store.ReplaceSetting(c.setting, c.value));
        EXPECT_EQ(dir.read("memo.ini"), c.after);
        // Rewriting the same value again changes nothing.
        ASSERT_TRUE(store.ReplaceSetting(c.setting, c.value));
        EXPECT_EQ(dir.read("memo.ini"), c.after);
        EXPECT_EQ(dir.names(), std::set<std::string>{"memo.ini"});
    }
}

TEST(Settings, RewriteKeepsTheFilePermissions)
{
    TestFolder dir;
    dir.write("memo.ini", kDefaults);
    // With the common umask of 022 a newly made file would be 0644, so a rewrite that replaces the
    // file without carrying its mode over fails below.
    ASSERT_EQ(::chmod(dir.file("memo.ini").c_str(), 0640), 0);
    ASSERT_TRUE(dir.store().ReplaceSetting(Setting::Editor, "vi"));
    struct stat st;
    ASSERT_EQ(::stat(dir.file("memo.ini").c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(Settings, ReplaceSettingRefusesWritingNothing)
{
    struct Case
    {
        const char* value;
        ErrorCode code;
        // The offending part of the value: the whole UTF-8 character and not its first byte, the
        // line break found, or the entire value when it equals a marker.
        const char* detail;
    };
    // U+00A5 is refused, not swapped for a similar character. Its literal is split so that the hex
    // escape does not swallow the digits of "100".
    static const Case cases[] = {
        {"caf\xC3\xA9", ErrorCode::Encoding, "\xC3\xA9"},
        {"\xC2\xA5"
         "100",
         ErrorCode::Encoding, "\xC2\xA5"},
        {"memo \xF0\x9F\x98\x80", ErrorCode::Encoding, "\xF0\x9F\x98\x80"},
        // A CR would make two lines of one value on the next read.
        {"a\r[NUMBER]", ErrorCode::LineBreak, "\r"},
        // So would an LF, since the file is read with LF line ends too.
        {"a\n[NUMBER]", ErrorCode::LineBreak, "\n"},
        // A value equal to a marker would read as that marker.
        {"[NUMBER]", ErrorCode::ValueIsMarker, "[NUMBER]"},
        {"[EDITOR]", ErrorCode::ValueIsMarker, "[EDITOR]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        TestFolder dir;
        dir.write("memo.ini", kDefaults);
        // The setting is Title throughout, so the rows with [NUMBER] and [EDITOR] show that the
        // markers of other settings are refused as well.
        auto s = dir.store().ReplaceSetting(Setting::Title, c.value);
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error().code, c.code);
        EXPECT_EQ(s.error().detail, c.detail);
        EXPECT_EQ(dir.read("memo.ini"), kDefaults);
        EXPECT_EQ(dir.names(), std::set<std::string>{"memo.ini"});
    }
    TestFolder dir;
    // Replacing does not create the file. Making one is left to WriteDefaultSettings.
    auto missing = dir.store().ReplaceSetting(Setting::Title, "x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ErrorCode::FileMissing);
    EXPECT_TRUE(dir.names().empty());
}

TEST(Settings, TakeNextMemoNumber)
{
    struct Case
    {
        const char* name;
        std::string value;
        bool ok;
        // Rows that succeed leave this value-initialised, and it is not read for them.
        ErrorCode code; // when not ok
        const char* taken;
    };
    // 32766 is the last value with a successor. 32767 parses but cannot be raised, hence
    // NumberAtLimit; 32768 is already outside the accepted range, hence NotANumber. The result is
    // written in plain form, so "  41 " and "0041" both come back as "42".
    static const Case cases[] = {
        {"41 gives 42", "41", true, {}, "42"},
        {"defaults give 2", "1", true, {}, "2"},
        {"spaces around", "  41 ", true, {}, "42"},
        {"tab around", "\t41", true, {}, "42"},
        {"leading zeros", "0041", true, {}, "42"},
        {"plus sign", "+9", true, {}, "10"},
        {"zero", "0", true, {}, "1"},
        {"negative", "-5", true, {}, "-4"},
        {"lowest", "-32768", true, {}, "-32767"},
        {"one below the limit", "32766", true, {}, "32767"},
        {"at the limit", "32767", false, ErrorCode::NumberAtLimit, ""},
        {"past 16 bits", "32768", false, ErrorCode::NotANumber, ""},
        {"below 16 bits", "-32769", false, ErrorCode::NotANumber, ""},
        {"huge", "99999999999999999999999", false, ErrorCode::NotANumber, ""},
        {"letters", "abc", false, ErrorCode::NotANumber, ""},
        {"trailing letters", "41a", false, ErrorCode::NotANumber, ""},
        {"inner space", "4 1", false, ErrorCode::NotANumber, ""},
        {"fraction", "4.5", false, ErrorCode::NotANumber, ""},
        {"empty", "", false, ErrorCode::NotANumber, ""},
        {"sign only", "-", false, ErrorCode::NotANumber, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder dir;
        // The comment line after the number shows that the rewrite keeps what follows the value.
        const std::string before = "[EDITOR]\r\nvi\r\n[NUMBER]\r\n" + c.value + "\r\n; n\r\n";
        dir.write("memo.ini", before);
        MemoStore store = dir.store();
        Status s = store.TakeNextMemoNumber();
        ASSERT_EQ(s.ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(store.NewMemoNumber, std::stoi(c.taken));
            // File name, path and number must describe the same memo. A negative number is used as
            // it is: -5 gives "-4.txt".
            EXPECT_EQ(store.NewMemoFileName, std::string(c.taken) + ".txt");
            EXPECT_EQ(store.NewMemoPath, dir.path() + "/memodata/" + c.taken + ".txt");
            EXPECT_EQ(dir.read("memo.ini"),
                      "[EDITOR]\r\nvi\r\n[NUMBER]\r\n" + std::string(c.taken) + "\r\n; n\r\n");
        } else {
            EXPECT_EQ(s.error().code, c.code);
            // A number that cannot be raised leaves the file alone, and the fields of this new
            // store stay empty, so no memo can be saved under half-made names.
            EXPECT_EQ(dir.read("memo.ini"), before);
            EXPECT_TRUE(store.NewMemoFileName.empty());
            EXPECT_TRUE(store.NewMemoPath.empty());
        }
    }
}

TEST(Settings, TakeNextMemoNumberAfterDefaultsAndWithoutFile)
{
    TestFolder dir;
    MemoStore store = dir.store();
    Status missing = store.TakeNextMemoNumber();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ErrorCode::FileMissing);
    // Taking a number without a settings file does not create one.
    EXPECT_TRUE(dir.names().empty());

    ASSERT_TRUE(store.WriteDefaultSettings());
    ASSERT_TRUE(store.TakeNextMemoNumber());
    EXPECT_EQ(store.NewMemoFileName, "2.txt");
    // The same store reads the file again on the second call, so the number moves from 2 to 3.
    ASSERT_TRUE(store.TakeNextMemoNumber());
    EXPECT_EQ(store.NewMemoFileName, "3.txt");
    EXPECT_EQ(dir.read("memo.ini"),
              "[EDITOR]\r\nNOTEPAD.EXE\r\n[NUMBER]\r\n3\r\n[TITLE]\r\n" + kTitleBytes + "\r\n");

    // A marker with no line after it gives MarkerMissing. An empty line after it would be a value,
    // and would give NotANumber.
    dir.write("memo.ini", "[EDITOR]\r\nvi\r\n[NUMBER]\r\n");
    Status noValue = store.TakeNextMemoNumber();
    ASSERT_FALSE(noValue);
    EXPECT_EQ(noValue.error().code, ErrorCode::MarkerMissing);

    // As a Linux editor saves it: the number is found and written back.
    dir.write("memo.ini", "[EDITOR]\nvi\n[NUMBER]\n41\n[TITLE]\nT\n");
    ASSERT_TRUE(store.TakeNextMemoNumber());
    EXPECT_EQ(store.NewMemoFileName, "42.txt");
    // The untouched lines gain CR LF too, because the rewrite covers the whole file.
    EXPECT_EQ(dir.read("memo.ini"), "[EDITOR]\r\nvi\r\n[NUMBER]\r\n42\r\n[TITLE]\r\nT\r\n");
}

} // namespace
} // namespace patapata
