/*
 * Pins down the text rules the store rests on: how paths are joined, which file names count as
 * memos, how setting numbers are read, and how bytes become lines and fields and turn back into
 * bytes. The tests share no state, and the larger ones walk a local table, so a new rule is
 * usually a new row. Line splitting is reached by several routes that must agree: LogLines over a
 * whole buffer, its Builder fed in pieces, SplitMemoLines and AnyLineEnd. CrLfText is the way
 * back, from lines or cut pieces to text with CR LF ends.
 */
#include "store/MemoStore.h"
#include "store/log/LogLines.h"
#include "store/text/TextCodec.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace patapata {
namespace {

using Lines = std::vector<std::string>;

TEST(JoinAppPath, BothStyles)
{
    struct Case
    {
        const char* folder;
        const char* name;
        PathStyle style;
        const char* want;
    };
    // On Windows the folder is measured in characters, not bytes: "ノート" is nine bytes of UTF-8 but
    // three characters, so it is joined bare, as "C:\" is. The Posix rows go by the folder's
    // ending instead, so "/ab" gets its separator although it has three characters, and a "\" in
    // the name turns into "/".
    static const Case cases[] = {
        {"C:\\", "memo.ini", PathStyle::Windows, "C:\\memo.ini"},
        {"C:\\", "memodata\\memo.csv", PathStyle::Windows, "C:\\memodata\\memo.csv"},
        {"C:\\TOOLS", "memo.ini", PathStyle::Windows, "C:\\TOOLS\\memo.ini"},
        {"C:\\TOOLS", "memodata\\memo.csv", PathStyle::Windows, "C:\\TOOLS\\memodata\\memo.csv"},
        // The length is the whole rule: three characters get no separator.
        {"C:X", "memo.ini", PathStyle::Windows, "C:Xmemo.ini"},
        {"ABCD", "memo.ini", PathStyle::Windows, "ABCD\\memo.ini"},
        {"ノート", "memo.ini", PathStyle::Windows, "ノートmemo.ini"},
        {"/", "memo.ini", PathStyle::Posix, "/memo.ini"},
        {"/", "memodata\\memo.csv", PathStyle::Posix, "/memodata/memo.csv"},
        {"/opt/note", "memodata\\memo.csv", PathStyle::Posix, "/opt/note/memodata/memo.csv"},
        {"/opt/note", "memodata\\", PathStyle::Posix, "/opt/note/memodata/"},
        {"/ab", "memo.ini", PathStyle::Posix, "/ab/memo.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " + " + c.name);
        EXPECT_EQ(JoinAppPath(c.folder, c.name, c.style), c.want);
    }
}

TEST(JoinPath, BytesKeptAndOneSeparator)
{
    EXPECT_EQ(JoinPath("/", "x"), "/x");
    // An empty folder still gets the separator, so the result is an absolute path and not the
    // relative name "x".
    EXPECT_EQ(JoinPath("", "x"), "/x");
    EXPECT_EQ(JoinPath("/home/u", ".local/share"), "/home/u/.local/share");
    EXPECT_EQ(JoinPath("/home/u/", "a\\b"), "/home/u/a\\b"); // a "\" is a byte of a name here
    // A lone \xE9 is not valid UTF-8. It must come through unchanged, since a Posix name is plain
    // bytes and a converted one would name a different file.
    EXPECT_EQ(JoinPath("/caf\xE9", "x"), "/caf\xE9/x");
    EXPECT_TRUE(IsAbsolutePath("/a"));
    EXPECT_FALSE(IsAbsolutePath("a/b"));
    EXPECT_FALSE(IsAbsolutePath(""));
}

TEST(Utf8Characters, CountAndEnd)
{
    // Six bytes, four characters: "a" at 0, the three-byte "ノ" at 1 to 3, the stray byte at 4 and
    // "b" at 5. The literal is split because "b" is a hex digit and would otherwise be taken into
    // the \xE9 escape.
    const std::string text = "aノ\xE9"
                             "b"; // a stray byte counts as a character
    EXPECT_EQ(Utf8CharacterCount(text), 4u);
    EXPECT_EQ(Utf8CharactersEnd(text, 0), 0u);
    // The result is a byte offset just past the given number of characters: two characters take 1
    // + 3 = 4 bytes, and the third, the stray byte, makes 5.
    EXPECT_EQ(Utf8CharactersEnd(text, 2), 4u);
    EXPECT_EQ(Utf8CharactersEnd(text, 3), 5u);
    EXPECT_EQ(Utf8CharactersEnd(text, 4), text.size());
    // Asking for more characters than there are stops at the end of the text, so the offset can be
    // used to cut without a check.
    EXPECT_EQ(Utf8CharactersEnd(text, 9), text.size());
}

TEST(JoinAppPath, RunValuesAndMemoPaths)
{
    MemoStore win("C:\\TOOLS", PathStyle::Windows);
    EXPECT_EQ(win.DataFolderPath, "C:\\TOOLS\\memodata");
    EXPECT_EQ(win.LogPath, "C:\\TOOLS\\memodata\\memo.csv");
    EXPECT_EQ(win.MemoFilePath("7.txt"), "C:\\TOOLS\\memodata\\7.txt");
    // A drive root already ends in its separator, so the log path must not get a second one after
    // "C:".
    MemoStore root("C:\\", PathStyle::Windows);
    EXPECT_EQ(root.LogPath, "C:\\memodata\\memo.csv");
    MemoStore posix("/opt/note", PathStyle::Posix);
    EXPECT_EQ(posix.LogPath, "/opt/note/memodata/memo.csv");
    EXPECT_EQ(posix.MemoFilePath("7.txt"), "/opt/note/memodata/7.txt");
}

TEST(IsPlainFileName, AcceptsOnlyNamesInsideTheFolder)
{
    // Only the whole names "." and ".." are special; dots at the start of a longer name, or three
    // dots alone, are ordinary.
    for (const char* good : {"2.txt", "a b.txt", "..txt", "メモ.txt", "...", "-4.txt"})
        EXPECT_TRUE(IsPlainFileName(good)) << good;
    // Both kinds of slash are refused, with no path style passed in, so a name is judged alike for
    // Windows and Posix folders.
    for (std::string bad : {"", ".", "..", "../memo.ini", "a/b", "a\\b", "/etc/passwd", "\\x"})
        EXPECT_FALSE(IsPlainFileName(bad)) << bad;
    // The length 8 keeps the NUL and the "/x" after it in the string; without it the literal would
    // end at the NUL and be the accepted "2.txt".
    EXPECT_FALSE(IsPlainFileName(std::string("2.txt\0/x", 8)));
}

TEST(MemoNames, NumbersAndNamesAsTheStoreSpellsThem)
{
    struct Case
    {
        const char* name;
        int number;    // MemoNumberOf
        bool memoName; // IsMemoFileName
    };
    // A number counts only in the one spelling that leads back to the same name, from 1 to 32767,
    // so "007.txt" and "+5.txt" give 0 instead of sharing a memo with "7.txt" or "5.txt".
    // IsMemoFileName is wider: a plain name passes without a number, but the log's own name is
    // refused in either case of letters.
    static const Case cases[] = {
        {"1.txt", 1, true},         {"42.txt", 42, true},
        {"32767.txt", 32767, true}, {"32768.txt", 0, true},
        {"0.txt", 0, true},         {"007.txt", 0, true},
        {"+5.txt", 0, true},        {"-5.txt", 0, true},
        {"5.TXT", 0, true},         {"5.txt.bak", 0, true},
        {".txt", 0, true},          {"5", 0, true},
        {"memo.csv", 0, false},     {"MEMO.CSV", 0, false},
        {"memo.csv2", 0, true},     {"a/5.txt", 0, false},
        {"..", 0, false},           {"", 0, false},
        {"123456.txt", 0, true},    {"5.sync-conflict-20261220-165741-XGYWUNU.txt", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MemoNumberOf(c.name), c.number);
        EXPECT_EQ(IsMemoFileName(c.name), c.memoName);
    }
}

TEST(ParseSettingNumber, SpacesSignAndRange)
{
    struct Case
    {
        const char* text;
        bool inStoreRange; // -32768..32767
        bool inIntRange;
        int value;
    };
    // 32768 and -40000 lie just outside or beyond the default range, yet are read once the int
    // limits are passed in. 99999999999 fails both ways because it does not fit an int. Blanks may
    // surround the number but not split it, and one sign is allowed.
    static const Case cases[] = {
        {"41", true, true, 41},           {" \t+41\t ", true, true, 41},
        {"-32768", true, true, -32768},   {"32767", true, true, 32767},
        {"32768", false, true, 32768},    {"-40000", false, true, -40000},
        {"99999999999", false, false, 0}, {"", false, false, 0},
        {"4 1", false, false, 0},         {"0x10", false, false, 0},
        {"41a", false, false, 0},         {"++41", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int value = 0;
        EXPECT_EQ(ParseSettingNumber(c.text, value), c.inStoreRange);
        if (c.inStoreRange) {
            EXPECT_EQ(value, c.value);
        }
        // Cleared so that the second call cannot pass on the number the first one left behind.
        value = 0;
        EXPECT_EQ(ParseSettingNumber(c.text, value, INT_MIN, INT_MAX), c.inIntRange);
        if (c.inIntRange) {
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(FileLines, LineEndRules)
{
    struct Case
    {
        std::string bytes;
        Lines want;
        Lines settings; // the settings file's rule: a lone LF ends a line too
    };
    // An end at the very end of the bytes opens no further line, so "ab\r\ncd\r\n" is two lines.
    // LF CR is no pair: in "a\n\rb" the first rule keeps the LF as text and ends the line at the
    // CR, while the settings rule ends "a" at the LF and an empty line at the CR.
    static const Case cases[] = {
        {"", {}, {}},
        {"ab\r\ncd\r\n", {"ab", "cd"}, {"ab", "cd"}},
        {"ab\r\ncd\r\n\r\n", {"ab", "cd", ""}, {"ab", "cd", ""}},
        {"ab\r\ncd", {"ab", "cd"}, {"ab", "cd"}},
        {"ab\rcd\r", {"ab", "cd"}, {"ab", "cd"}},
        {"ab\ncd\r\n", {"ab\ncd"}, {"ab", "cd"}},
        {"\n", {"\n"}, {""}},
        {"\r\n", {""}, {""}},
        {"\r\r\n", {"", ""}, {"", ""}},
        {"\r\n\r\n", {"", ""}, {"", ""}},
        {"a\n\rb", {"a\n", "b"}, {"a", "", "b"}},
        {"a\r\n\n", {"a", "\n"}, {"a", ""}},
        {"a\nb\nc", {"a\nb\nc"}, {"a", "b", "c"}},
        {"a\n\n", {"a\n\n"}, {"a", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        // The lines, and the buffer kept whole.
        const LogLines lines(c.bytes);
        EXPECT_EQ(test::Strings(lines), c.want);
        EXPECT_EQ(lines.bytes(), c.bytes);
        const LogLines settings(c.bytes, LogLines::LineEnds::CrLfOrCrOrLf);
        EXPECT_EQ(test::Strings(settings), c.settings);
        EXPECT_EQ(settings.bytes(), c.bytes);
        // A memo's lines follow the settings file's rule.
        EXPECT_EQ(SplitMemoLines(c.bytes), c.settings);

        // Arriving in two pieces, torn at every place (a CR LF too), changes nothing.
        for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            SCOPED_TRACE(cut);
            LogLines::Builder builder(cut); // a size hint that is too small
            std::size_t done = 0;
            // The first round fills up to the cut and the second up to the end; with a cut at 0 or
            // at the full size one of them has nothing to do.
            for (std::size_t end : {cut, c.bytes.size()}) {
                // room() may grant less than was asked, so a piece can take several grants. The
                // loop counts on a grant never exceeding the request, as it commits the whole of
                // it.
                while (done < end) {
                    std::size_t room = 0;
                    char* to = builder.room(end - done, room);
                    // A grant of nothing would leave this loop running forever.
                    ASSERT_GT(room, 0u);
                    c.bytes.copy(to, room, done);
                    builder.commit(room);
                    done += room;
                }
            }
            const LogLines built = std::move(builder).finish();
            // Comparing spans checks where each line lies in the buffer, not just its text.
            EXPECT_EQ(built.spans(), lines.spans());
            EXPECT_EQ(built.bytes(), c.bytes);
        }
    }
}

// The any-end rule skips eight bytes at a time: a line end is found at every
// place of a longer text, a CR LF torn across two of those steps too.
TEST(FileLines, AnyEndFoundAtEveryPlace)
{
    for (const std::string end : {"\r\n", "\r", "\n"}) {
        // Twenty places cover more than two steps of eight. With 7 bytes ahead, a CR LF has its CR
        // at byte 7 and its LF at byte 8, in the next step.
        for (std::size_t at = 0; at < 20; ++at) {
            for (std::size_t after : {0, 1, 9}) {
                const std::string head(at, 'x');
                const std::string tail(after, 'y');
                SCOPED_TRACE(testing::PrintToString(head + end + tail));
                Lines want = {head};
                // With nothing after the line end there is no second line, not an empty one.
                if (after > 0)
                    want.push_back(tail);
                EXPECT_EQ(SplitMemoLines(head + end + tail), want);
                std::size_t next = 0;
                // The return value is where the end starts and next is where the following line
                // starts: for a CR LF at 7 these are 7 and 9.
                EXPECT_EQ(LogLines::AnyLineEnd(head + end + tail, 0, next), at);
                EXPECT_EQ(next, at + end.size());
            }
        }
    }
}

TEST(LogLines, HandsItsBufferOverWithoutCopying)
{
    // Long enough to live on the heap, so that moving the string keeps its address; a short one
    // may be stored inside the string object and would change address when moved.
    std::string bytes(1000, 'x');
    bytes += "\r\nlast";
    LogLines lines(std::move(bytes));
    const char* buffer = lines.bytes().data();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "last");
    EXPECT_EQ(lines[1].data(), buffer + 1002);

    LogLines::Parts parts = std::move(lines).release();
    EXPECT_EQ(parts.bytes.data(), buffer);
    // A span is a start and a length: the second line starts at 1000 + 2 for the CR LF, and "last"
    // is 4 long.
    EXPECT_EQ(parts.spans, (std::vector<LogLines::Span>{{0, 1000}, {1002, 4}}));
    EXPECT_TRUE(lines.empty()); // release leaves it empty
    EXPECT_TRUE(lines.bytes().empty());
}

TEST(LogField, FieldsBetweenTabsAndEmptyPastTheLast)
{
    // A missing field and an empty one read alike: "d\tt" and "d\tt\t" give the same four. Field 3
    // stops at the next TAB, so "and more" is not part of it.
    const struct
    {
        std::string_view line;
        std::vector<std::string_view> fields; // 0 to 3
    } cases[] = {
        {"26/12/01\t\x83\x81\x83\x82\t4.txt", {"26/12/01", "\x83\x81\x83\x82", "4.txt", ""}},
        {"d\tt\tf\tmore\tand more", {"d", "t", "f", "more"}},
        {"only a date", {"only a date", "", "", ""}},
        {"d\tt", {"d", "t", "", ""}},
        {"d\tt\t", {"d", "t", "", ""}},
        {"\t\t\t", {"", "", "", ""}},
        {"d\r\t t\n", {"d\r", " t\n", "", ""}}, // no byte but a TAB parts fields
        {"", {"", "", "", ""}},
    };
    for (const auto& c : cases)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(LogField(c.line, i), c.fields[static_cast<std::size_t>(i)])
                << "field " << i << " of " << c.line;
}

TEST(CrLfText, EveryLineEndedByCrLf)
{
    // No lines give no bytes, while one empty line gives a CR LF, so the two stay apart when read
    // back.
    EXPECT_EQ(CrLfText(Lines{}), "");
    EXPECT_EQ(CrLfText(Lines{""}), "\r\n");
    EXPECT_EQ(CrLfText(Lines{"a\tb", "", "\x83\x81"}), "a\tb\r\n\r\n\x83\x81\r\n");
    const std::vector<std::string_view> views{"x", "y\n"};
    EXPECT_EQ(CrLfText(views), "x\r\ny\n\r\n");
    // What it makes splits back into the same lines.
    const Lines lines{"header", "26/12/01\tt\t2.txt", ""};
    const LogLines back(CrLfText(lines));
    EXPECT_EQ(Lines(back.begin(), back.end()), lines);
}

TEST(CrLfText, PiecesCutAtLineEndsAreJoinedByCrLf)
{
    // The list's rows (a CR each) and a log's lone LFs, as the rewrites cut them.
    auto isCr = [](std::string_view text, std::size_t i) { return text[i] == '\r'; };
    // The test for i == 0 comes first so that the byte before the text is never read, and an LF
    // that opens the text counts as lone.
    auto isLoneLf = [](std::string_view text, std::size_t i) {
        return text[i] == '\n' && (i == 0 || text[i - 1] != '\r');
    };
    struct Case
    {
        std::string_view bytes;
        bool loneLf;
        bool lastEnded;
        std::string_view out;
    };
    // Unlike in LogLines, a cut at the last byte leaves an empty piece after it: "a\r" becomes "a"
    // and "", hence two CR LFs. When the last piece is not ended, the same empty piece is what
    // keeps the final line end of "c\n".
    const Case cases[] = {
        {"", false, true, "\r\n"},
        {"a\rb", false, true, "a\r\nb\r\n"},
        {"a\r", false, true, "a\r\n\r\n"},
        {"a\nb\r", false, true, "a\nb\r\n\r\n"},
        {"", true, false, ""},
        {"\na\r\nb\rc\n", true, false, "\r\na\r\nb\rc\r\n"},
        {"a\n\nb", true, false, "a\r\n\r\nb"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string_view> pieces =
            c.loneLf ? CutAt(c.bytes, isLoneLf) : CutAt(c.bytes, isCr);
        EXPECT_EQ(CrLfText(pieces, c.lastEnded), c.out)
            << testing::PrintToString(std::string(c.bytes));
    }
}

TEST(SyncEngineTemporary, TheNameItBringsInAndWhatTheCheckLeavesAlone)
{
    struct Case
    {
        std::string_view name;
        std::string_view of; // what SyncEngineTemporaryOf gives
        bool looksLike;      // LooksLikeSyncEngineTemporary
    };
    // A name is given back only when something stands between the prefix and ".tmp". The looser
    // check takes "~syncthing~" without that ending, but ".syncthing." needs it. In
    // ".syncthing.tmp" the prefix and the ending share a dot, so it looks like a temporary yet
    // brings in no name.
    const Case cases[] = {
        {".syncthing.42.txt.tmp", "42.txt", true},
        {"~syncthing~memo.csv.tmp", "memo.csv", true},
        {"~syncthing~42.txt", "", true},
        {".syncthing.tmp", "", true},
        {".syncthing..tmp", "", true},
        {"~syncthing~.tmp", "", true},
        {".syncthing.42.txt", "", false},
        {"syncthing.42.txt.tmp", "", false},
        {"42.txt.tmp", "", false},
        {"42.txt", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SyncEngineTemporaryOf(c.name), c.of) << c.name;
        EXPECT_EQ(LooksLikeSyncEngineTemporary(c.name), c.looksLike) << c.name;
    }
}

TEST(SplitMemoLines, LoneLfAlsoEndsALine)
{
    EXPECT_EQ(SplitMemoLines(""), Lines{});
    EXPECT_EQ(SplitMemoLines("a\nb\r\nc\rd"), (Lines{"a", "b", "c", "d"}));
    EXPECT_EQ(SplitMemoLines("a\n\nb\r\n"), (Lines{"a", "", "b"}));
    // The LF ends "a" and the CR then ends an empty line, since only CR LF in that order is one
    // end.
    EXPECT_EQ(SplitMemoLines("a\n\r"), (Lines{"a", ""}));
}

} // namespace
} // namespace patapata
