// The store and delete commands on temporary program folders, checked byte for byte.
#include "catalogue/commands/Catalogue.h"
#include "catalogue/grid/MemoGrid.h"
#include "catalogue/texts/ShownText.h"
#include "store/MemoStore.h"
#include "store/os/FileIo.h"
#include "support/Bytes.h"
#include "support/CatalogueScene.h"
#include "support/FakePorts.h"
#include "support/FakeTrash.h"
#include "support/FaultyFileSystem.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace patapata {
namespace {

namespace fs = std::filesystem;
using test::FakeLauncher;
using test::FakeTrash;
using test::FakeUi;
using test::Log;
using Box = FakeUi::Box;

// start() feeds this date to the catalogue and Entry() writes the same one into expected lines, so
// the byte-for-byte comparisons of the log hold on whatever day the tests run.
const std::string kToday = "26/12/20";
// "作成日" TAB "タイトル" TAB "フアイル名" in CP932.
const std::string kHeader = "\x8d\xec\x90\xac\x93\xfa\t\x83\x5e\x83\x43\x83\x67\x83\x8b\t"
                            "\x83\x74\x83\x41\x83\x43\x83\x8b\x96\xbc";
// The title as the window holds it. The store must convert it: the log gets the four bytes of
// kMemoCp932, while the window's title stays in this form.
const std::string kMemoUtf8 = "メモ";
const std::string kMemoCp932 = "\x83\x81\x83\x82";
// The body holds Japanese text on purpose. Only the title is converted for the log; the stored
// memo file is compared with these same bytes, so any conversion of the body would show.
const std::string kWork = "メモ\r\n本文の一行目\r\n";
const std::string kForm = "form\r\n";

// Builds a whole settings file around the number line. Tests compare the complete file afterwards,
// so a store that touched the editor or title lines while raising the number would fail.
std::string Ini(const std::string& number)
{
    return "[EDITOR]\r\nNOTEPAD.EXE\r\n[NUMBER]\r\n" + number + "\r\n[TITLE]\r\nnotes\r\n";
}

// One log line without its line end, which is also the form rows() yields, so the same value
// serves for the file and the list. Entry(3) is 26/12/20, TAB, 83 81 83 82, TAB, 3.txt. The title
// is given in log bytes, not in UTF-8.
std::string Entry(int number, const std::string& titleBytes = kMemoCp932)
{
    return kToday + "\t" + titleBytes + "\t" + std::to_string(number) + ".txt";
}

// Each number gets its own content, so a memo that was overwritten or mixed up with another is
// noticed, not just one that is missing.
std::string MemoBody(int number)
{
    return "memo " + std::to_string(number) + "\r\n";
}

// Fails each call of a kind on files whose path (a rename's or link's new name)
// ends with a name, while it lives.
class FailOn
{
public:
    // The rule is a lambda that outlives this constructor inside the file system, so it captures
    // the kind and the name by value. Matching by the end of the path leaves the temporary
    // folder's name out of it: "memowork.txt" matches that file in any program folder, and
    // "memodata" matches the folder itself but not the files in it.
    FailOn(test::FaultyFileSystem& fs, test::FsCall kind, std::string name) : m_fs(fs)
    {
        m_fs.failWhen([kind, name](const test::FsCallRecord& call) {
            // A rename goes from a temporary name to the real one, so the new name is the one a
            // test can state beforehand. Calls with one path leave the target empty and are judged
            // by that path.
            const std::string& path = call.target.empty() ? call.path : call.target;
            // The length test must come before the comparison: for a path shorter than the name
            // the unsigned subtraction would wrap round, and compare would throw for a start past
            // the end.
            const bool hit = call.kind == kind && path.size() >= name.size() &&
                             path.compare(path.size() - name.size(), name.size(), name) == 0;
            return hit ? EIO : 0;
        });
    }
    // Lifts the fault for the whole file system, so a test puts the object in a block of its own
    // around the one command that is meant to fail.
    ~FailOn() { m_fs.failNothing(); }
    // A copy would lift the fault when it is destroyed, while the first object is still meant to
    // hold it.
    FailOn(const FailOn&) = delete;
    FailOn& operator=(const FailOn&) = delete;

private:
    test::FaultyFileSystem& m_fs;
};

// One program folder with its store, list, ports and commands.
class Scene
{
public:
    // A program folder after earlier runs: settings, the log with memos 2..
    // up to the last entry, and each memo's file.
    void prepare(const std::string& number, const std::vector<int>& memos)
    {
        // The number is the last one taken, not the next free one: after prepare("3", {2, 3}) a
        // store tries 4. Call this before start(), which loads what is written here.
        folder.write("memo.ini", Ini(number));
        std::vector<std::string> entries;
        // The order of the memos becomes the order of the rows. Row 0 is the header, so with memos
        // counted from 2 without gaps, memo n is in row n - 1.
        for (int n : memos) {
            entries.push_back(Entry(n));
            folder.write("memodata/" + std::to_string(n) + ".txt", MemoBody(n));
        }
        // The log is written even when there are no memos. A data folder without a log is a
        // different case, in which the list does not count as loaded and deletes are refused.
        folder.write("memodata/memo.csv", Log(entries));
    }

    // Brings the program up on the folder as it then is. Files that should be found at the start
    // are written before this call; files written after it test what a command reads at the time
    // it runs.
    void start()
    {
        catalogue.setToday([] { return kToday; });
        if (withTrash) {
            // The trash lies inside the program's temporary folder, so a test can read what was
            // moved there through the same folder object, as trash/5.txt.
            trash.folder = folder.file("trash");
            fs::create_directories(trash.folder);
            catalogue.setTrash(&trash);
        }
        catalogue.StartUp();
        // Messages from the start are dropped, so a test's expected boxes are those of the command
        // alone.
        ui.boxes.clear();
    }

    // Joins the raw cells with TABs to get the form of Entry(), so that the list can be compared
    // with the same expected lines as the log. Three columns are read; a fourth field in the log
    // does not appear here.
    std::vector<std::string> rows() const
    {
        std::vector<std::string> out;
        for (int r = 0; r < grid.Rows(); ++r)
            out.push_back(std::string(grid.cell(r, 0)) + "\t" + std::string(grid.cell(r, 1)) +
                          "\t" + std::string(grid.cell(r, 2)));
        return out;
    }

    // The list shows the log's header line as its row 0, so an empty catalogue is still one row,
    // not none.
    std::vector<std::string> headerAnd(const std::vector<std::string>& entries) const
    {
        std::vector<std::string> out{kHeader};
        out.insert(out.end(), entries.begin(), entries.end());
        return out;
    }

    // The order of these members matters. The scene is built from the folder's path and the file
    // system, so both come first, and the references below bind to parts of the scene, so they
    // come after it. Destruction runs in reverse, so the folder outlives the program objects
    // working in it.
    test::TestFolder folder;
    test::FaultyFileSystem fs;
    test::CatalogueScene scene{folder.path(), fs};
    MemoStore& store = scene.store;
    MemoGrid& grid = scene.grid;
    FakeUi& ui = scene.ui;
    FakeLauncher& launcher = scene.launcher;
    Catalogue& catalogue = scene.catalogue;
    bool withTrash = false; // set before start()
    FakeTrash trash;
};

// A plain message from the store command. The last value is false because nothing is asked;
// Question() sets it to true. Comparing whole boxes therefore also catches a message shown as a
// question.
Box Store(const std::string& text)
{
    return {text, "memo管理", false};
}

// --- Store ---------------------------------------------------------------------

TEST(StoreDeleteTest, FreshStoreThenSecondWithTheSameTitle)
{
    Scene s;
    s.start(); // empty folder: default settings, header-only log
    // The form and the working memo appear after the start, so this store succeeds only if it
    // looks for them when the command runs.
    s.folder.write("form.txt", kForm);
    s.folder.write("memowork.txt", kWork);
    s.ui.title = kMemoUtf8;
    s.ui.preview = "preview";
    // Sets a selection so that the checks below can tell whether adding a row to the list moves
    // it.
    s.grid.selectRows(0, 0);

    s.catalogue.StoreMemo();

    EXPECT_EQ(s.ui.boxes, std::vector<Box>{Store("2.txtで登録しました。")});
    EXPECT_EQ(s.folder.bytes("memodata/2.txt"), kWork);
    EXPECT_EQ(s.folder.bytes("memowork.txt"), kForm);
    EXPECT_EQ(s.folder.bytes("memodata/memo.csv"), Log({Entry(2)}));
    // The default settings start at number 1 and the store raises it to 2, the name it uses. The
    // other lines are still the defaults written by the start.
    EXPECT_EQ(s.folder.bytes("memo.ini"),
              "[EDITOR]\r\nNOTEPAD.EXE\r\n[NUMBER]\r\n2\r\n[TITLE]\r\n"
              "\x82\xcf\x82\xbd\x82\xcf\x82\xbd\x83\x6d\x81\x5b\x83\x67\r\n");
    EXPECT_EQ(s.rows(), s.headerAnd({Entry(2)}));
    // The title stays in the window after a successful store, so the second store below runs with
    // it unchanged and shows that equal titles are allowed.
    EXPECT_EQ(s.ui.title, kMemoUtf8);
    EXPECT_EQ(s.ui.preview, "preview");
    EXPECT_EQ(s.grid.SelStartRow(), 0);
    EXPECT_EQ(s.grid.SelEndRow(), 0);

    s.ui.boxes.clear();
    s.folder.write("memowork.txt", "second\r\n");
    s.catalogue.StoreMemo();

    EXPECT_EQ(s.ui.boxes, std::vector<Box>{Store("3.txtで登録しました。")});
    EXPECT_EQ(s.folder.bytes("memodata/2.txt"), kWork);
    EXPECT_EQ(s.folder.bytes("memodata/3.txt"), "second\r\n");
    // The new line goes after the first one, which keeps its bytes. Both carry the same title and
    // differ only in the file name.
    EXPECT_EQ(s.folder.bytes("memodata/memo.csv"), Log({Entry(2), Entry(3)}));
    EXPECT_EQ(s.rows(), s.headerAnd({Entry(2), Entry(3)}));
}

// The number after the command is checked in failed cases too, because a store takes its number
// before it knows whether it can finish.
struct StoreCase
{
    const char* name;
    const char* number;          // "[NUMBER]" before
    std::vector<int> takenNames; // memo files present but not in the log
    bool working;                // a working memo is there
    const char* message;
    const char* numberAfter;
    int stored; // number of the new memo file, 0 for none
};

TEST(StoreDeleteTest, WhichNumberTheStoreTakes)
{
    // The stored number is raised by one before a name is tried, and again for each name that
    // exists. From 1 with 2.txt and 3.txt present, the store ends at 4.txt and saves 4. From 32766
    // with 32767.txt present there is nothing left to try: the store is refused, yet 32767 is
    // saved.
    static const StoreCase cases[] = {
        {"fresh", "1", {}, true, "2.txtで登録しました。", "2", 2},
        {"no working memo", "1", {}, false, "メモが作成されていません。", "2", 0},
        {"taken names skipped", "1", {2, 3}, true, "4.txtで登録しました。", "4", 4},
        {"last number", "32766", {}, true, "32767.txtで登録しました。", "32767", 32767},
        {"limit reached while skipping",
         "32766",
         {32767},
         true,
         "メモ番号が上限の 32767 に達しました。これ以上メモを格納できません。",
         "32767",
         0},
    };
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;

        s.prepare(c.number, {});
        // These files have no line in the log, so the number in the settings gives no hint of
        // them. Only a look at the folder keeps the store from using their names.
        for (int n : c.takenNames)
            s.folder.write("memodata/" + std::to_string(n) + ".txt", MemoBody(n));
        s.folder.write("form.txt", kForm);
        if (c.working)
            s.folder.write("memowork.txt", kWork);
        s.start();
        s.ui.title = kMemoUtf8;

        s.catalogue.StoreMemo();

        EXPECT_EQ(s.ui.boxes, std::vector<Box>{Store(c.message)});
        EXPECT_EQ(s.folder.bytes("memo.ini"), Ini(c.numberAfter));
        // The files that were in the way must keep their own content, since replacing one would
        // lose a memo without a word.
        for (int n : c.takenNames)
            EXPECT_EQ(s.folder.bytes("memodata/" + std::to_string(n) + ".txt"), MemoBody(n));
        if (c.stored) {
            EXPECT_EQ(s.folder.bytes("memodata/" + std::to_string(c.stored) + ".txt"), kWork);
            EXPECT_EQ(s.folder.bytes("memowork.txt"), kForm);
            EXPECT_EQ(s.folder.bytes("memodata/memo.csv"), Log({Entry(c.stored)}));
            EXPECT_EQ(s.rows(), s.headerAnd({Entry(c.stored)}));
        } else {
            // A refused store leaves the working memo as it was: still there with its bytes, or
            // still absent. It must not be replaced by the form, because no other copy of its text
            // was made.
            EXPECT_EQ(s.folder.bytes("memowork.txt"),
                      c.working ? std::optional<std::string>(kWork) : std::nullopt);
            EXPECT_EQ(s.folder.bytes("memodata/memo.csv"), Log({}));
            // The list follows the log alone. In the limit case 32767.txt lies in the folder, and
            // still no row appears for it.
            EXPECT_EQ(s.rows(), s.headerAnd({}));
        }
    }
}

// A number is spent once it is saved, even if no memo comes of it. The first store saves 2 and
// then finds no working memo; the second goes on from there and makes 3.txt, leaving a gap that is
// never filled here.
TEST(StoreDeleteTest, NumberLostToAFailedStoreIsSkipped)
{
    Scene s;
    s.prepare("1", {});
    s.start();
    s.ui.title = kMemoUtf8;

    s.catalogue.StoreMemo(); // no working memo yet
    EXPECT_EQ(s.ui.boxes, std::vector<Box>{Store("メモが作成されていません。")});
    EXPECT_EQ(s.folder.bytes("memo.ini"), Ini("2"));
    EXPECT_FALSE(s.folder.bytes("memodata/2.txt"));
    EXPECT_EQ(s.rows(), s.headerAnd({}));

    s.ui.boxes.clear();
    s.folder.write("memowork.txt", kWork);
    s.catalogue.StoreMemo();
    EXPECT_EQ(s.ui.boxes, std::vector<Box>{Store("3.txtで登録しました。")});
    EXPECT_FALSE(s.folder.bytes("memodata/2.txt"));
    EXPECT_EQ(s.folder.bytes("memodata/3.txt"), kWork);
    EXPECT_EQ(s.folder.bytes("memodata/memo.csv"), Log({Entry(3)}));
    EXPECT_EQ(s.rows(), s.headerAnd({Entry(3)}));
}

// Titles and settings that end the store before any memo file is made.
struct RefusedCase
{
    // In these cases the settings keep their bytes too, unlike a store that fails after taking its
    // number. An absent settings file is expressed by an empty optional, for which the test
    // removes the file.
    const char* name;
    std::string title;
    std::optional<std::string> ini; // settings file at the time of the store
    const char* message;
};

TEST(StoreDeleteTest, RefusedStoreTouchesNothing)
{
    // The rows also fix the order of the checks. A NUL followed by a TAB reports the TAB, so the
    // whole title is searched for TABs and line breaks before other control characters. In the
    // title with both a wave dash and é, only é is blamed, as the dash can be written. Titles with
    // a NUL are built with an explicit length, since a plain literal would end there. The last row
    // exceeds the size bound by the length of Ini("4").
    const RefusedCase cases[] = {
        {"empty title", "", Ini("4"), "タイトルが空ですよ"},
        {"TAB", "a\tb", Ini("4"), "タイトルにタブや改行は使えません。"},
        {"CR", "a\rb", Ini("4"), "タイトルにタブや改行は使えません。"},
        {"LF", "a\nb", Ini("4"), "タイトルにタブや改行は使えません。"},
        {"emoji", "メモ😀", Ini("4"), "タイトルの文字「😀」はログファイルに書けません。"},
        // Other control characters would make an invisible or garbled title.
        {"NUL", std::string("a\0b", 3), Ini("4"), "タイトルに制御文字(U+0000)は使えません。"},
        {"NULs only", std::string(32767, '\0'), Ini("4"),
         "タイトルに制御文字(U+0000)は使えません。"},
        {"ESC", "a\x1B[0m", Ini("4"), "タイトルに制御文字(U+001B)は使えません。"},
        {"DEL", "a\x7F", Ini("4"), "タイトルに制御文字(U+007F)は使えません。"},
        {"TAB before NUL", std::string("\0\t", 2), Ini("4"), "タイトルにタブや改行は使えません。"},
        // A character that does not show is named by its code point.
        {"combining accent", "e\u0301", Ini("4"),
         "タイトルの文字「\u25CC\u0301」(U+0301)はログファイルに書けません。"},
        {"variation selector", "a\uFE0F", Ini("4"),
         "タイトルの文字「\u25CC\uFE0F」(U+FE0F)はログファイルに書けません。"},
        {"right-to-left mark", "a\u200F", Ini("4"),
         "タイトルの文字(U+200F)はログファイルに書けません。"},
        {"zero-width space", "a\u200Bb", Ini("4"),
         "タイトルの文字(U+200B)はログファイルに書けません。"},
        {"em space", "a\u2003b", Ini("4"), "タイトルの文字(U+2003)はログファイルに書けません。"},
        {"C1 control", "a\u0085", Ini("4"), "タイトルの文字(U+0085)はログファイルに書けません。"},
        {"unassigned", "a\u0378", Ini("4"), "タイトルの文字(U+0378)はログファイルに書けません。"},
        {"no CP932 form beside a JIS form", "10時〜12時é", Ini("4"),
         "タイトルの文字「é」はログファイルに書けません。"},
        {"no settings file", kMemoUtf8, std::nullopt,
         "設定ファイル memo.ini がありません。メモは作成されていません。"},
        {"no number marker", kMemoUtf8, "[EDITOR]\r\nNOTEPAD.EXE\r\n",
         "設定ファイル memo.ini に [NUMBER] の行がありません。メモは作成されていません。"},
        {"marker is the last line", kMemoUtf8, "[NUMBER]\r\n",
         "設定ファイル memo.ini に [NUMBER] の行がありません。メモは作成されていません。"},
        {"not a number", kMemoUtf8, "[NUMBER]\r\nabc\r\n",
         "設定ファイル memo.ini の [NUMBER] が番号ではありません。メモは作成されていません。"},
        {"at the limit", kMemoUtf8, Ini("32767"),
         "メモ番号が上限の 32767 に達しました。これ以上メモを格納できません。"},
        {"settings file past its bound", kMemoUtf8, Ini("4") + std::string(SettingsMaxBytes, ';'),
         "設定ファイル memo.ini は 16 MiB を超えているので読めません。メモは作成されていません。"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;

        s.prepare("4", {2, 3});
        s.folder.write("form.txt", kForm);
        s.folder.write("memowork.txt", kWork);
        s.start();
        // The settings change after a normal start, so each refusal must come from reading the
        // file again at the store and not from a number remembered since the start.
        if (c.ini)
            s.folder.write("memo.ini", *c.ini);
        else
            s.folder.remove("memo.ini");
        s.ui.title = c.title;

        s.catalogue.StoreMemo();

        EXPECT_EQ(s.ui.boxes, std::vector<Box>{Store(c.message)});
        // Covers both cases at once: a present file must keep its bytes, and a removed one must
        // not be created anew by the refused store.
        EXPECT_EQ(s.folder.bytes("memo.ini"), c.ini);
        EXPECT_EQ(s.folder.bytes("memowork.txt"), kWork);
        EXPECT_EQ(s.folder.bytes("memodata/memo.csv"), Log({Entry(2), Entry(3)}));
        // Number 4 is in the settings, so 5.txt is the name the store would have used next.
        EXPECT_FALSE(fs::exists(s.folder.file("memodata/5.txt")));
        EXPECT_EQ(s.rows(), s.headerAnd({Entry(2), Entry(3)}));
        // The refused title stays in the window, where the user can correct it.
        EXPECT_EQ(s.ui.title, c.title);
    }
}

// Several Unicode characters share one CP932 code: the minus sign U+2212 and the fullwidth hyphen
// U+FF0D both become 81 7C. The second and fourth rows store both kinds and expect the same bytes
// for the characters they have in common.
TEST(StoreDeleteTest, JisFormsTypedOnLinuxAreStored)
{
    struct Case
    {
        const char* title;
        std::string bytes; // the title in the log
    };
    // The first value is split into two literals because a hex escape takes in every hex digit
    // after it: 60 followed directly by the text 12 would be read as one number.
    static const Case cases[] = {
        {"10時〜12時", "10\x8E\x9E\x81\x60"
                       "12\x8E\x9E"},
        {"\u2212\u2016\u2014", "\x81\x7C\x81\x61\x81\x5C"},
        {"\u00A2\u00A3\u00AC", "\x81\x91\x81\x92\x81\xCA"},
        // The Windows forms are stored as they were.
        {"\uFF5E\uFF0D\u2225\u2015", "\x81\x60\x81\x7C\x81\x61\x81\x5C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Scene s;
        s.prepare("2", {2});
        s.folder.write("memowork.txt", kWork);
        s.start();
        s.ui.title = c.title;

        s.catalogue.StoreMemo();

        EXPECT_EQ(s.ui.boxes, std::vector<Box>{Store("3.txtで登録しました。")});
        EXPECT_EQ(s.folder.bytes("memodata/memo.csv"), Log({Entry(2), Entry(3, c.bytes)}));
        EXPECT_EQ(s.rows(), s.headerAnd({Entry(2), Entry(3, c.bytes)}));
        // The replacement is made only in the bytes for the log. The window keeps the characters
        // as they were typed.
        EXPECT_EQ(s.ui.title, c.title);
    }
}

TEST(StoreDeleteTest, UnreadableSettingsFileStopsTheStore)
{
    Scene s;
    s.prepare("1", {});
    s.folder.write("memowork.txt", kWork);
    s.start();
    // A folder now stands where the settings file was, so the name exists but cannot be read as a
    // file. That must give a message of its own, not the one for missing settings.
    s.folder.blockWith("memo.ini");
    s.ui.title = kMemoUtf8;

    s.catalogue.StoreMemo();

    EXPECT_EQ(s.ui.boxes,
              std::vector<Box>{
                  Store("設定ファイル memo.ini を読み書きできません。メモは作成されていません。")});
    EXPECT_EQ(s.folder.bytes("memowork.txt"), kWork);
    EXPECT_FALSE(fs::exists(s.folder.file("memodata/2.txt")));
    EXPECT_EQ(s.rows(), s.headerAnd({}));
}

// The log line is what makes a copy a stored memo. If it cannot be written, the copy is taken back
// and the working memo must not have been replaced yet, or the text would be lost. If the copy
// cannot be removed either, the message has to name both places.
TEST(StoreDeleteTest, FailedLogAppendUndoesTheStore)
{
    struct Case
    {
        const char* name;
        bool copyStays; // the copy cannot be removed again
        const char* told;
    };
    const Case cases[] = {
        {"copy removed", false,
         "ログファイル memo.csv に書き込めなかったので、メモは格納していません。"
         "メモは作業メモ memowork.txt にあります。"},
        {"copy stays", true,
         "ログファイル memo.csv に書き込めなかったので、メモは格納していません。"
         "メモは作業メモ memowork.txt と 4.txt にあります。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        s.prepare("3", {2, 3});
        s.folder.write("form.txt", kForm);
        s.folder.write("memowork.txt", kWork);
        s.start();
        s.ui.title = kMemoUtf8;
        // The fault is set after the start, so it meets only the store. Writes to the log fail
        // while opening it still works, and the removal is matched by the copy's full path so that
        // temporary files can still be cleaned up.
        s.fs.failWhen([&](const test::FsCallRecord& call) {
            const bool logWrite = call.kind == test::FsCall::Write && call.path.size() >= 8 &&
                                  call.path.compare(call.path.size() - 8, 8, "memo.csv") == 0;
            const bool copyUnlink = c.copyStays && call.kind == test::FsCall::Unlink &&
                                    call.path == s.folder.file("memodata/4.txt");
            return logWrite || copyUnlink ? EIO : 0;
        });
        s.catalogue.StoreMemo();
        s.fs.failNothing();

        EXPECT_EQ(s.ui.boxes, std::vector<Box>{Store(c.told)});
        // The memo is where it was; the number stays taken.
        EXPECT_EQ(s.folder.bytes("memowork.txt"), kWork);
        EXPECT_EQ(s.folder.bytes("memodata/4.txt"),
                  c.copyStays ? std::optional<std::string>(kWork) : std::nullopt);
        // Comparing the whole log shows that the failed append left no partial line behind.
        EXPECT_EQ(s.folder.bytes("memodata/memo.csv"), Log({Entry(2), Entry(3)}));
        EXPECT_EQ(s.folder.bytes("memo.ini"), Ini("4"));
        EXPECT_EQ(s.rows(), s.headerAnd({Entry(2), Entry(3)}));
    }
}

// Once the memo is copied and listed, later trouble must not undo it. The user is told of the
// success first and of the remaining problem in a second box, and the log, the list and the number
// are those of a normal store.
TEST(StoreDeleteTest, FailureAfterTheCopyStillCataloguesTheMemo)
{
    struct Case
    {
        const char* name;
        test::FsCall kind;
        const char* path;
        std::string told;
        std::optional<std::string> working; // the working memo afterwards, when checked
    };
    // The first two rows differ in where renewing the working memo stops. When its removal fails,
    // the old text is still there, so a later store could copy it again; that is why the message
    // asks the user to look at it first.
    const Case cases[] = {
        {"working memo not made afresh", test::FsCall::Rename, "memowork.txt",
         "作業メモ memowork.txt "
         "を作り直せませんでした。新規ﾒﾓ作成の前に作業メモの中身を確かめて下さい。",
         std::nullopt},
        {"working memo not deleted", test::FsCall::Unlink, "memowork.txt",
         "作業メモ memowork.txt "
         "を作り直せませんでした。新規ﾒﾓ作成の前に作業メモの中身を確かめて下さい。",
         kWork},
        // Only the data folder's sync after publishing the memo fails; the
        // working memo goes on, so a second store cannot copy the memo again.
        {"memo not surely on disk", test::FsCall::Fsync, "memodata",
         "2.txt がディスクに書き込まれたことを確かめられませんでした。", kForm},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        s.prepare("1", {});
        s.folder.write("form.txt", kForm);
        s.folder.write("memowork.txt", kWork);
        s.start();
        s.ui.title = kMemoUtf8;
        {
            const FailOn fail(s.fs, c.kind, c.path);
            s.catalogue.StoreMemo();
        }

        EXPECT_EQ(s.ui.boxes, (std::vector<Box>{Store("2.txtで登録しました。"), Store(c.told)}));
        EXPECT_EQ(s.folder.bytes("memodata/2.txt"), kWork);
        if (c.working) {
            EXPECT_EQ(s.folder.bytes("memowork.txt"), *c.working);
        }
        EXPECT_EQ(s.folder.bytes("memodata/memo.csv"), Log({Entry(2)}));
        EXPECT_EQ(s.rows(), s.headerAnd({Entry(2)}));
        EXPECT_EQ(s.folder.bytes("memo.ini"), Ini("2"));
    }
}

// --- Delete --------------------------------------------------------------------

Box Question(const std::string& text)
{
    return {text, "Memo", true};
}

// The question names the file and not the title, so the expected boxes also prove which row each
// answer was given for.
Box Ask(int number)
{
    return Question(std::to_string(number) + ".txtをけしちゃうよ");
}

using test::Told;

// Answers are used up from the lowest selected row upwards, so the first one belongs to memo 5.
// With OK, Cancel, OK the memos 5 and 3 go and 4 stays, which leaves 2, 4 and 6.
struct AnswersCase
{
    const char* name;
    std::vector<bool> answers; // for rows 4, 3, 2
    std::vector<int> kept;
};

TEST(StoreDeleteTest, DeleteRowsTwoToFourAsAnswered)
{
    static const AnswersCase cases[] = {
        {"all OK", {true, true, true}, {2, 6}},
        {"all Cancel", {false, false, false}, {2, 3, 4, 5, 6}},
        {"OK, Cancel, OK", {true, false, true}, {2, 4, 6}},
    };
    for (const AnswersCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;

        s.prepare("6", {2, 3, 4, 5, 6});
        s.start();
        s.ui.preview = "preview";
        s.ui.answers.assign(c.answers.begin(), c.answers.end());
        // Rows 2 to 4 hold memos 3 to 5, so there is an unselected memo on either side to show
        // that the delete keeps to its range.
        s.grid.selectRows(2, 4);

        s.catalogue.DeleteSelected();

        EXPECT_EQ(s.ui.boxes, (std::vector<Box>{Ask(5), Ask(4), Ask(3)}));
        std::vector<std::string> entries;
        for (int n : c.kept)
            entries.push_back(Entry(n));
        for (int n = 2; n <= 6; ++n) {
            const bool kept = std::find(c.kept.begin(), c.kept.end(), n) != c.kept.end();
            EXPECT_EQ(s.folder.bytes("memodata/" + std::to_string(n) + ".txt").has_value(), kept)
                << n;
        }
        EXPECT_EQ(s.folder.bytes("memodata/memo.csv"), Log(entries));
        EXPECT_EQ(s.rows(), s.headerAnd(entries));
        EXPECT_EQ(s.ui.preview, "preview");
        // The list is loaded again after the command, and the selection then spans it from the
        // header to the last row, even if every question was answered with Cancel.
        EXPECT_EQ(s.grid.SelStartRow(), 0);
        EXPECT_EQ(s.grid.SelEndRow(), s.grid.Rows() - 1);
    }
}

// Another program changes the log while a question is open: the rewrite takes
// out exactly the lines the user deleted from the log as it is then, and the
// list shows the result.
TEST(StoreDeleteTest, LogChangedWhileTheQuestionIsOpenKeepsEveryOtherLine)
{
    // The foreign line has a name outside the memos prepared here, so it cannot be mistaken for
    // the one being deleted.
    const std::string other = kToday + "\tfrom elsewhere\t9.txt";
    struct Case
    {
        const char* name;
        std::vector<std::string> meanwhile; // the log's entries once the question is open
        std::vector<std::string> after;
    };
    // Neither the place nor the bytes of a line are enough alone. With a line put in above, row
    // 2's old place holds Entry(2), so deleting by place would take the wrong line. With Entry(3)
    // there twice, deleting by bytes would take both. A line that is already gone needs no
    // message.
    const Case cases[] = {
        {"a line appended", {Entry(2), Entry(3), Entry(4), other}, {Entry(2), Entry(4), other}},
        {"a line put in above", {other, Entry(2), Entry(3), Entry(4)}, {other, Entry(2), Entry(4)}},
        {"the same bytes twice: the one at its place goes",
         {Entry(2), Entry(3), Entry(3), Entry(4)},
         {Entry(2), Entry(3), Entry(4)}},
        {"the line already gone", {Entry(2), Entry(4), other}, {Entry(2), Entry(4), other}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        s.prepare("5", {2, 3, 4});
        s.start();
        s.ui.answers = {true};
        s.ui.whileAsking = [&] { s.folder.write("memodata/memo.csv", Log(c.meanwhile)); };
        s.grid.selectRows(2, 2);

        s.catalogue.DeleteSelected();

        EXPECT_EQ(s.ui.boxes, (std::vector<Box>{Ask(3)}));
        // The user's answer still counts for the memo file, whatever has happened to its line in
        // the meantime.
        EXPECT_FALSE(s.folder.bytes("memodata/3.txt").has_value());
        EXPECT_EQ(s.folder.bytes("memodata/memo.csv"), Log(c.after));
        EXPECT_EQ(s.rows(), s.headerAnd(c.after));
        EXPECT_TRUE(s.catalogue.listLoadedFromLog());
    }
}

// Another program changes the log between the delete's read and its rename:
// right before the rename (at the last call on the synced temporary) the log
// is looked at again, and a log that is no longer the one read is read again.
TEST(StoreDeleteTest, LogChangedRightBeforeTheRenameIsReadAgain)
{
    const std::string other = kToday + "\tfrom elsewhere\t9.txt";
    // The title abcd has four bytes, as many as the usual CP932 title, so the rewritten log has
    // exactly the size of the old one.
    const std::string sameSize = Entry(2, "abcd"); // as long as Entry(2)
    struct Case
    {
        const char* name;
        int times;                                                 // writes the other program makes
        std::function<void(const test::TestFolder&, int n)> write; // its n-th write
        std::vector<std::string> after;                            // the log's entries afterwards
        std::vector<Box> told;
    };
    // Each row changes the log in a way that a simpler check might miss: a longer file, another
    // file under the same name, and equal size with the old time put back, which size and
    // modification time alone would not reveal. The last row never lets the log rest, so the
    // command has to give up and say so.
    const Case cases[] = {
        {"a line appended",
         1,
         [&](const test::TestFolder& d, int) {
             d.write("memodata/memo.csv", Log({Entry(2), Entry(3), Entry(4), other}));
         },
         {Entry(2), Entry(4), other},
         {Ask(3)}},
        {"the log replaced by a rename, a line put in above",
         1,
         [&](const test::TestFolder& d, int) {
             d.write("memodata/incoming", Log({other, Entry(2), Entry(3), Entry(4)}));
             fs::rename(d.file("memodata/incoming"), d.file("memodata/memo.csv"));
         },
         {other, Entry(2), Entry(4)},
         {Ask(3)}},
        {"rewritten in place to the same size, its time put back",
         1,
         [&](const test::TestFolder& d, int) {
             // The time is read before the write and set again after it; the write itself would
             // otherwise give the change away.
             const auto time = fs::last_write_time(d.file("memodata/memo.csv"));
             d.write("memodata/memo.csv", Log({sameSize, Entry(3), Entry(4)}));
             fs::last_write_time(d.file("memodata/memo.csv"), time);
         },
         {sameSize, Entry(4)},
         {Ask(3)}},
        {"a line appended before every rename: the log is left to the other program",
         1000,
         [&](const test::TestFolder& d, int n) {
             // Every write adds one more line, so each new try finds a log that differs from the
             // one just read. After the third write the extra names are 11.txt, 12.txt and 13.txt.
             std::vector<std::string> entries{Entry(2), Entry(3), Entry(4)};
             for (int i = 1; i <= n; ++i)
                 entries.push_back(kToday + "\tfrom elsewhere\t" + std::to_string(10 + i) + ".txt");
             d.write("memodata/memo.csv", Log(entries));
         },
         {},
         {Ask(3), Told("ログファイル memo.csv がこのプログラムの外で書き換えられ続けているので、"
                       "書き換えませんでした。削除したメモの行もまだ載っています。"
                       "一覧を読み込み直しました。")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        s.prepare("5", {2, 3, 4});
        s.start();
        s.ui.answers = {true};
        s.grid.selectRows(2, 2);
        int written = 0;
        // The fault rule serves as a hook here: it always returns 0, so no call fails, but it runs
        // in the middle of the delete. The count stops it after the wanted number of writes, so in
        // the rows with one write the second try is left undisturbed.
        s.fs.failWhen([&](const test::FsCallRecord& call) {
            if (call.kind == test::FsCall::Chmod &&
                call.path.find("/.memo.csv.tmp") != std::string::npos && written < c.times)
                c.write(s.folder, ++written);
            return 0;
        });

        s.catalogue.DeleteSelected();
        s.fs.failNothing();

        EXPECT_EQ(s.ui.boxes, c.told);
        // The memo file is gone even where the log could not be rewritten, which is why that
        // message says the line is still listed.
        EXPECT_FALSE(s.folder.bytes("memodata/3.txt").has_value());
        std::vector<std::string> after = c.after;
        // How many tries are made is not fixed here, only that there is more than one and fewer
        // than ten. The expected log is therefore built from the number of writes that took place,
        // and Entry(3) is still in it.
        if (c.times > 1) {
            // Every try met a new line; the log holds what the other program wrote last.
            EXPECT_GT(written, 1);
            EXPECT_LT(written, 10) << "the tries are bounded";
            after = {Entry(2), Entry(3), Entry(4)};
            for (int i = 1; i <= written; ++i)
                after.push_back(kToday + "\tfrom elsewhere\t" + std::to_string(10 + i) + ".txt");
        }
        EXPECT_EQ(s.folder.bytes("memodata/memo.csv"), Log(after));
        EXPECT_EQ(s.rows(), s.headerAnd(after));
        // Checks that no temporary file of an abandoned try is left beside the log.
        EXPECT_EQ(s.folder.names("memodata"),
                  (std::set<std::string>{"2.txt", "4.txt", "memo.csv"}));
    }
}

// A fourth field would be dropped by any rewrite of the log, so it shows that
// the log was left alone.
const std::string kOddLog = Log({Entry(2), Entry(3) + "\textra"});

TEST(StoreDeleteTest, HeaderRowIsNeverDeleted)
{
    // The header alone, and the header together with both memos. A selection that touches row 0 is
    // refused as a whole; the memo rows in it are not deleted either.
    static const int lastRows[] = {0, 2};
    for (int last : lastRows) {
        SCOPED_TRACE(last);
        Scene s;

        s.prepare("3", {2, 3});
        s.folder.write("memodata/memo.csv", kOddLog);
        s.start();
        // Answers are supplied so that, if questions were asked after all, they would be met with
        // OK and the checks below would see the damage.
        s.ui.answers = {true, true, true};
        s.grid.selectRows(0, last);

        s.catalogue.DeleteSelected();

        EXPECT_EQ(s.ui.boxes, std::vector<Box>{Told("先頭行は削除できません")});
        EXPECT_EQ(s.folder.bytes("memodata/memo.csv"), kOddLog);
        EXPECT_TRUE(s.folder.bytes("memodata/2.txt"));
        EXPECT_TRUE(s.folder.bytes("memodata/3.txt"));
        EXPECT_EQ(s.grid.Rows(), 3);
    }
}

TEST(StoreDeleteTest, MissingMemoFileLosesItsRowSilently)
{
    Scene s;
    s.prepare("4", {2, 3, 4});
    // The file goes before the start, and its row is still listed afterwards, as the question for
    // 3.txt shows. The delete then has nothing to remove and treats that as done.
    s.folder.remove("memodata/3.txt");
    s.start();
    s.ui.answers = {true};
    s.grid.selectRows(2, 2);

    s.catalogue.DeleteSelected();

    EXPECT_EQ(s.ui.boxes, std::vector<Box>{Ask(3)});
    EXPECT_EQ(s.folder.bytes("memodata/memo.csv"), Log({Entry(2), Entry(4)}));
    EXPECT_EQ(s.rows(), s.headerAnd({Entry(2), Entry(4)}));
}

TEST(StoreDeleteTest, LastEntryDeletedLeavesTheHeaderOnly)
{
    Scene s;
    s.prepare("2", {2});
    s.start();
    s.ui.answers = {true};
    s.grid.selectRows(1, 1);

    s.catalogue.DeleteSelected();

    EXPECT_EQ(s.ui.boxes, std::vector<Box>{Ask(2)});
    EXPECT_FALSE(s.folder.bytes("memodata/2.txt"));
    // The log is cut down to its header line and not to an empty file, so the next start still
    // finds a log.
    EXPECT_EQ(s.folder.bytes("memodata/memo.csv"), kHeader + "\r\n");
    EXPECT_EQ(s.rows(), s.headerAnd({}));
}

// A row may go only if its file is gone, otherwise the memo would exist without being listed. One
// failure does not hold up the others: 4.txt and its line are removed, while 3.txt keeps both, and
// the failure is told after the last question.
TEST(StoreDeleteTest, MemoFileThatStaysKeepsItsRow)
{
    Scene s;
    s.prepare("4", {2, 3, 4});
    s.start();
    s.folder.blockWith("memodata/3.txt");
    s.ui.answers = {true, true};
    s.grid.selectRows(2, 3);

    s.catalogue.DeleteSelected();

    EXPECT_EQ(s.ui.boxes,
              (std::vector<Box>{Ask(4), Ask(3), Told("3.txt を削除できませんでした。")}));
    EXPECT_TRUE(fs::is_directory(s.folder.file("memodata/3.txt")));
    EXPECT_FALSE(s.folder.bytes("memodata/4.txt"));
    EXPECT_EQ(s.folder.bytes("memodata/memo.csv"), Log({Entry(2), Entry(3)}));
    EXPECT_EQ(s.rows(), s.headerAnd({Entry(2), Entry(3)}));
}

TEST(StoreDeleteTest, NameThatIsNoMemoFileOnlyLosesItsRow)
{
    struct Case
    {
        std::string name;
        std::vector<Box> boxes;
    };
    // These names come from the log's third field, which any program may have written. Names that
    // lead out of the data folder, in either slash style, and the log's own name in either case
    // lose their line but no file is touched. An empty name has no file to speak of, so no message
    // follows the question.
    const Case cases[] = {
        {"../outside.txt",
         {Question("../outside.txtをけしちゃうよ"),
          Told("../outside.txt はメモのファイル名ではないので、"
               "ファイルは消さずに一覧から外しました。")}},
        {"..\\outside.txt",
         {Question("..\\outside.txtをけしちゃうよ"),
          Told("..\\outside.txt はメモのファイル名ではないので、"
               "ファイルは消さずに一覧から外しました。")}},
        // The log shares the data folder with the memos.
        {"memo.csv",
         {Question("memo.csvをけしちゃうよ"),
          Told("memo.csv はメモのファイル名ではないので、ファイルは消さずに一覧から外しました。")}},
        {"MEMO.CSV",
         {Question("MEMO.CSVをけしちゃうよ"),
          Told("MEMO.CSV はメモのファイル名ではないので、ファイルは消さずに一覧から外しました。")}},
        {"", {Question("をけしちゃうよ")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;

        s.prepare("2", {2});
        const std::string odd = kToday + "\tx\t" + c.name;
        s.folder.write("memodata/memo.csv", Log({Entry(2), odd}));
        // This is the file that ../outside.txt would reach from the data folder; its bytes show
        // that the name was not followed.
        s.folder.write("outside.txt", "keep\r\n");
        s.start();
        s.ui.answers = {true};
        s.grid.selectRows(2, 2);

        s.catalogue.DeleteSelected();

        EXPECT_EQ(s.ui.boxes, c.boxes);
        EXPECT_EQ(s.folder.bytes("outside.txt"), "keep\r\n");
        EXPECT_EQ(s.folder.bytes("memodata/2.txt"), MemoBody(2));
        EXPECT_EQ(s.folder.bytes("memodata/memo.csv"), Log({Entry(2)}));
    }
}

TEST(StoreDeleteTest, DeletedMemosGoToTheTrashOrAreDeleted)
{
    struct Case
    {
        const char* name;
        bool withTrash;
        bool takes;
    };
    static const Case cases[] = {
        {"the trash takes them", true, true},
        {"no trash takes them", true, false},
        {"no trash at all", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        // The trash has to be chosen before start(), which is where it is handed to the catalogue.
        s.withTrash = c.withTrash;
        s.trash.takes = c.takes;
        s.prepare("6", {2, 3, 4, 5, 6});
        s.start();
        s.ui.answers = {true, false, true};
        s.grid.selectRows(2, 4);

        s.catalogue.DeleteSelected();

        // The questions, the log and the list as without a trash; memos that no
        // trash took are named after the command, with why.
        std::vector<Box> boxes{Ask(5), Ask(4), Ask(3)};
        // A notice is due only when a trash exists but refused the files, since the user may be
        // counting on getting them back. The names follow the order of deletion, 5 before 3, each
        // with its own reason.
        if (c.withTrash && !c.takes) {
            const std::string why = ": ごみ箱 " + s.trash.folder + " を使えません。";
            boxes.push_back({"ごみ箱に入れられなかったので、次のメモは完全に削除しました（元に戻せ"
                             "ません）。\n5.txt" +
                                 why + "\n3.txt" + why,
                             "Memo", false});
        }
        EXPECT_EQ(s.ui.boxes, boxes);
        const std::vector<std::string> entries{Entry(2), Entry(4), Entry(6)};
        EXPECT_EQ(s.folder.bytes("memodata/memo.csv"), Log(entries));
        EXPECT_EQ(s.rows(), s.headerAnd(entries));
        EXPECT_FALSE(s.folder.bytes("memodata/3.txt"));
        EXPECT_FALSE(s.folder.bytes("memodata/5.txt"));
        EXPECT_EQ(s.folder.bytes("memodata/4.txt"), MemoBody(4));
        // The trash is offered each memo by its full path before it is deleted for good, whether
        // it takes it or not. Memo 4 was answered with Cancel and is not offered.
        if (c.withTrash) {
            EXPECT_EQ(s.trash.offered, (std::vector<std::string>{s.folder.file("memodata/5.txt"),
                                                                 s.folder.file("memodata/3.txt")}));
        }
        const auto inTrash = [&](int n) {
            return s.folder.bytes("trash/" + std::to_string(n) + ".txt");
        };
        EXPECT_EQ(inTrash(3), c.takes ? std::optional(MemoBody(3)) : std::nullopt);
        EXPECT_EQ(inTrash(5), c.takes ? std::optional(MemoBody(5)) : std::nullopt);
    }
}

TEST(StoreDeleteTest, LongCellsStayWholeThroughADelete)
{
    // Only what the windows show is cut; the log keeps every byte.
    const std::string longTitles[] = {
        std::string(kShownCharacters + 1, 'x'),
        std::string(8 * 1024 * 1024, '\x82') + "\xA0",
    };
    // The long title is in row 1 and the delete takes row 2, so the long line passes through the
    // rewrite of the log and the loading of the list, and any limit along the way would shorten
    // it.
    for (const std::string& title : longTitles) {
        SCOPED_TRACE(title.size());
        Scene s;
        s.prepare("3", {2, 3});
        s.folder.write("memodata/memo.csv", Log({Entry(2, title), Entry(3)}));
        s.start();
        s.ui.answers = {true};
        s.grid.selectRows(2, 2);

        s.catalogue.DeleteSelected();

        EXPECT_EQ(s.folder.bytes("memodata/memo.csv"), Log({Entry(2, title)}));
        EXPECT_EQ(s.grid.cell(1, 1), title);
    }
}

TEST(StoreDeleteTest, TrashNeverSeesWhatIsNoMemoFile)
{
    Scene s;
    s.withTrash = true;
    s.prepare("2", {2});
    // Rows 2 to 5 are a path out of the folder, the log itself, the name of a subfolder and an
    // empty name. None may be offered to a trash, which could move away a whole folder or the log.
    s.folder.write("memodata/memo.csv",
                   Log({Entry(2), kToday + "\tx\t../outside.txt", kToday + "\tx\tmemo.csv",
                        kToday + "\tx\tsub", kToday + "\tx\t"}));
    s.folder.write("outside.txt", "keep\r\n");
    s.folder.blockWith("memodata/sub");
    s.start();
    s.ui.answers = {true, true, true, true};
    s.grid.selectRows(2, 5);

    s.catalogue.DeleteSelected();

    EXPECT_TRUE(s.trash.offered.empty());
    EXPECT_EQ(s.folder.bytes("outside.txt"), "keep\r\n");
    EXPECT_TRUE(fs::is_directory(s.folder.file("memodata/sub")));
    // The row of the subfolder stays because something by that name is still there and was not
    // removed. The other three lose their lines without any file being deleted.
    EXPECT_EQ(s.folder.bytes("memodata/memo.csv"), Log({Entry(2), kToday + "\tx\tsub"}));
}

TEST(StoreDeleteTest, ListNotLoadedFromTheLogDeletesNothing)
{
    Scene s;
    s.folder.write("memo.ini", Ini("3"));
    s.folder.write("memodata/2.txt", MemoBody(2));
    s.start(); // the data folder is there, the log is not
    // The rest of the test means nothing if the list did come from the log, so it stops here in
    // that case.
    ASSERT_FALSE(s.catalogue.listLoadedFromLog());
    // A log that comes back later must not be rewritten from the creation rows.
    s.folder.write("memodata/memo.csv", kOddLog);
    s.ui.answers = {true, true};
    s.grid.selectRows(1, 1);

    // The refusal rests on how the list was loaded, not on whether a log exists now. The log
    // written above does not change that, and no question is asked.
    s.catalogue.DeleteSelected();

    EXPECT_EQ(s.ui.boxes, std::vector<Box>{Told("ログファイル memo.csv が読み込まれていないので、"
                                                "メモを削除できません。")});
    EXPECT_EQ(s.folder.bytes("memodata/memo.csv"), kOddLog);
    EXPECT_EQ(s.folder.bytes("memodata/2.txt"), MemoBody(2));
    EXPECT_EQ(s.grid.Rows(), 2);
}

TEST(StoreDeleteTest, LogThatCannotBeRewrittenStaysAsItWas)
{
    Scene s;
    s.prepare("3", {2, 3});
    s.folder.write("memodata/memo.csv", kOddLog);
    s.start();
    s.ui.answers = {true};
    s.grid.selectRows(2, 2);
    {
        // The new log is put in place by exchanging it with the old one, so failing that step is
        // the last moment at which the rewrite can still come to nothing.
        const FailOn fail(s.fs, test::FsCall::RenameExchange, "memo.csv");
        s.catalogue.DeleteSelected();
    }

    EXPECT_EQ(s.ui.boxes,
              (std::vector<Box>{Ask(3), Told("ログファイル memo.csv を書き換えられませんでした。"
                                             "ログファイルは元のままです。"
                                             "削除したメモの行もまだ載っています。")}));
    // The fourth field of the deleted memo's line is still there, so the log really is the old
    // file and was not written again from the list's cells.
    EXPECT_EQ(s.folder.bytes("memodata/memo.csv"), kOddLog);
    EXPECT_FALSE(s.folder.bytes("memodata/3.txt"));
    // With the exchange failed, the finished temporary would be left in the data folder unless the
    // command removes it. The listing also confirms that 3.txt is gone.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(s.folder.file("memodata")))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"2.txt", "memo.csv"}));
}

} // namespace
} // namespace patapata
