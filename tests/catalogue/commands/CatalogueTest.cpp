#include "catalogue/commands/Catalogue.h"
#include "catalogue/grid/MemoGrid.h"
#include "store/MemoStore.h"
#include "support/CatalogueScene.h"
#include "support/FakePorts.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace patapata {
namespace {

namespace fs = std::filesystem;
using test::FakeLauncher;
using test::FakeUi;
using Box = FakeUi::Box;
using Launch = FakeLauncher::Launch;

// CP932 bytes of the texts the files hold.
const std::string kDefaultTitleSjis = "\x82\xcf\x82\xbd\x82\xcf\x82\xbd\x83\x6d\x81\x5b\x83\x67";
const std::string kHeaderSjis = "\x8d\xec\x90\xac\x93\xfa\t\x83\x5e\x83\x43\x83\x67\x83\x8b\t"
                                "\x83\x74\x83\x41\x83\x43\x83\x8b\x96\xbc";
const std::string kNihongoSjis = "\x93\xfa\x96\x7b\x8c\xea"; // 日本語

const std::string kDefaultSettings =
    "[EDITOR]\r\nNOTEPAD.EXE\r\n[NUMBER]\r\n1\r\n[TITLE]\r\n" + kDefaultTitleSjis + "\r\n";
const char* const kLoadFailed = "設定ﾒﾆｭｰでﾛｸﾞﾌｧｲﾙを指定して下さい";
const char* const kCannotOpen = "エディタまたはファイルが開きません";
const char* const kSentinel = "(caption untouched)";

// A fresh program folder for each test, and the catalogue working on it.
class CatalogueTest : public ::testing::Test
{
protected:
    CatalogueTest() = default;

    // Starts on a log of the header and one entry per file name.
    void startWithMemos(const std::vector<std::string>& fileNames)
    {
        std::string log = kHeaderSjis + "\r\n";
        for (const std::string& name : fileNames)
            log += "24/05/06\tmemo\t" + name + "\r\n";
        m_dir.write("memo.ini", kDefaultSettings);
        m_dir.write("memodata/memo.csv", log);
        cat.StartUp();
        ASSERT_TRUE(ui.boxes.empty());
        ASSERT_EQ(grid.Rows(), static_cast<int>(fileNames.size()) + 1);
    }

    test::TestFolder m_dir;
    test::CatalogueScene m_scene{m_dir.path()};
    MemoStore& store = m_scene.store;
    MemoGrid& grid = m_scene.grid;
    FakeUi& ui = m_scene.ui;
    FakeLauncher& launcher = m_scene.launcher;
    Catalogue& cat = m_scene.catalogue;
};

TEST_F(CatalogueTest, FirstStartInAnEmptyFolderWritesTheDefaults)
{
    ui.caption = kSentinel;
    cat.StartUp();
    EXPECT_EQ(m_dir.bytes("memo.ini"), kDefaultSettings);
    EXPECT_EQ(m_dir.bytes("memodata/memo.csv"), kHeaderSjis + "\r\n");
    EXPECT_EQ(store.EditorCommand, "NOTEPAD.EXE");
    EXPECT_EQ(ui.caption, kSentinel); // the designed caption stays
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_TRUE(cat.listLoadedFromLog());
    ASSERT_EQ(grid.Rows(), 1);
    EXPECT_EQ(grid.cell(0, 1), "\x83\x5e\x83\x43\x83\x67\x83\x8b");
    EXPECT_EQ(grid.Width(), 7000);
    EXPECT_EQ(grid.ColWidth(0), 1000);
    EXPECT_EQ(grid.ColWidth(1), 5000);
    EXPECT_EQ(grid.ColWidth(2), 1000);
    // Nothing selected by the program itself.
    EXPECT_EQ(grid.SelStartRow(), 0);
    EXPECT_EQ(grid.SelEndRow(), 0);
    EXPECT_EQ(ui.title, "");
    EXPECT_EQ(ui.preview, "");
}

TEST_F(CatalogueTest, StartWithSettingsAndLogTakesThemAndTouchesNothing)
{
    const std::string ini = "note\r\n[EDITOR]\r\n  gedit --new-window \r\n\r\n[NUMBER]\r\n5\r\n"
                            "[TITLE]\r\n\x82\xed\x82\xbd\x82\xb5\x82\xcc\x83\x81\x83\x82\r\n";
    const std::string log =
        kHeaderSjis + "\r\n24/01/02\t" + kNihongoSjis + "\t2.txt\r\n24/01/03\tb\t3.txt\r\n\r\n";
    m_dir.write("memo.ini", ini);
    m_dir.write("memodata/memo.csv", log);
    cat.StartUp();
    EXPECT_EQ(store.EditorCommand, "  gedit --new-window ");
    EXPECT_EQ(ui.caption, "わたしのメモ");
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_TRUE(cat.listLoadedFromLog());
    EXPECT_EQ(m_dir.bytes("memo.ini"), ini);
    EXPECT_EQ(m_dir.bytes("memodata/memo.csv"), log);
    // Row 0 the header, then the entries in file order; the final empty line is a row.
    ASSERT_EQ(grid.Rows(), 4);
    EXPECT_EQ(grid.cell(1, 1), kNihongoSjis);
    EXPECT_EQ(grid.cell(2, 2), "3.txt");
    EXPECT_EQ(grid.cell(3, 0), "");
}

// A second start-up loads the list in place of the first, never beside it.
TEST_F(CatalogueTest, StartingUpTwiceListsTheLogOnce)
{
    startWithMemos({"1.txt", "2.txt"});
    cat.StartUp();
    ASSERT_EQ(grid.Rows(), 3);
    EXPECT_EQ(grid.cell(0, 2), "\x83\x74\x83\x41\x83\x43\x83\x8b\x96\xbc");
    EXPECT_EQ(grid.cell(2, 2), "2.txt");
    EXPECT_EQ(grid.SelStartRow(), 0);
    EXPECT_EQ(grid.SelEndRow(), 0);
}

TEST_F(CatalogueTest, SettingsFileThatCannotGiveAValueIsLeftAlone)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> ini; // nullopt: memo.ini is a folder
        const char* editor;
        const char* caption;
    } cases[] = {
        {"no title", "[EDITOR]\r\nvi\r\n[NUMBER]\r\n9\r\n", "vi", kSentinel},
        {"no editor", "[NUMBER]\r\n9\r\n[TITLE]\r\nT\r\n", "NOTEPAD.EXE", "T"},
        {"markers in another case", "[editor]\r\nvi\r\n[title]\r\nT\r\n", "NOTEPAD.EXE", kSentinel},
        {"editor marker with no value", "[TITLE]\r\nT\r\n[EDITOR]", "NOTEPAD.EXE", "T"},
        {"empty file", "", "NOTEPAD.EXE", kSentinel},
        {"a folder", std::nullopt, "NOTEPAD.EXE", kSentinel},
        // Saved by a Linux editor: both values are there, and the file stays as it is.
        {"LF line ends", "[EDITOR]\nvi -R\n[NUMBER]\n9\n[TITLE]\nT\n", "vi -R", "T"},
        {"mixed line ends", "[EDITOR]\r\nvi\n[TITLE]\rT", "vi", "T"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_dir.remove("memo.ini");
        if (c.ini)
            m_dir.write("memo.ini", *c.ini);
        else
            m_dir.makeFolder("memo.ini");
        store.EditorCommand.clear();
        ui.caption = kSentinel;
        cat.StartUp();
        EXPECT_EQ(store.EditorCommand, c.editor);
        EXPECT_EQ(ui.caption, c.caption);
        if (c.ini)
            EXPECT_EQ(m_dir.bytes("memo.ini"), c.ini);
        else
            EXPECT_TRUE(fs::is_directory(m_dir.file("memo.ini")));
    }
}

TEST_F(CatalogueTest, LogThatCannotBeReadKeepsTheCreationRows)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> log;
    } cases[] = {{"no log", std::nullopt}, {"empty log", std::string()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoGrid fresh;
        Catalogue catalogue(store, fresh, ui, launcher);
        ui.boxes.clear();
        m_dir.remove("memodata");
        m_dir.makeFolder("memodata");
        if (c.log)
            m_dir.write("memodata/memo.csv", *c.log);
        catalogue.StartUp();
        EXPECT_EQ(ui.boxes, (std::vector<Box>{{kLoadFailed, "Memo", false}}));
        EXPECT_FALSE(catalogue.listLoadedFromLog());
        EXPECT_EQ(fresh.Rows(), 2);
        fresh.selectRows(0, 1);
        EXPECT_EQ(fresh.BlockText(), "\t\t\r\t\t");
        EXPECT_EQ(m_dir.bytes("memodata/memo.csv"), c.log); // not created
    }
}

TEST_F(CatalogueTest, PreviewShowsTheFirstLinesOfTheSelectedMemo)
{
    std::string twenty, blanksOnTop = "\r\n\r\n";
    for (int i = 1; i <= 20; ++i) {
        twenty += "l" + std::to_string(i) + "\r\n";
        blanksOnTop += "t" + std::to_string(i) + "\r\n";
    }
    struct Case
    {
        const char* name;
        std::string fileName;
        std::optional<std::string> memo; // written as memodata/<fileName>
        std::string preview;
    } cases[] = {
        {"20 lines", "2.txt", twenty,
         "l1\r\nl2\r\nl3\r\nl4\r\nl5\r\nl6\r\nl7\r\nl8\r\nl9\r\nl10\r\nl11"},
        {"3 lines", "3.txt", "a\r\nb\r\nc\r\n", "a\r\nb\r\nc"},
        {"two empty lines on top", "4.txt", blanksOnTop,
         "t1\r\nt2\r\nt3\r\nt4\r\nt5\r\nt6\r\nt7\r\nt8\r\nt9"},
        {"empty line after text", "5.txt", "a\r\n\r\nb\r\n\r\n", "a\r\n\r\nb\r\n"},
        {"LF only, no end", "6.txt", "a\nb\n\nc", "a\r\nb\r\n\r\nc"},
        {"UTF-8 with BOM", "7.txt", "\xef\xbb\xbf日本語\nです\n", "日本語\r\nです"},
        {"CP932", "8.txt", kNihongoSjis + "\r\n" + kDefaultTitleSjis, "日本語\r\nぱたぱたノート"},
        {"lone CR", "9.txt", "a\rb\r", "a\r\nb"},
        {"empty file", "10.txt", std::string(), ""},
        {"missing file", "11.txt", std::nullopt, ""},
        {"only the head is read", "12.txt", std::string(70000, 'x') + "\r\nnext\r\n",
         std::string(64 * 1024, 'x')},
        {"empty name", "", std::nullopt, ""},
        {"outside the data folder", "../memo.ini", std::nullopt, ""},
        {"parent", "..", std::nullopt, ""},
    };
    std::vector<std::string> names;
    for (const Case& c : cases)
        names.push_back(c.fileName);
    startWithMemos(names);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        if (c.memo)
            m_dir.write("memodata/" + c.fileName, *c.memo);
        ui.preview = "before";
        const int row = static_cast<int>(i) + 1;
        grid.selectRows(row, row);
        cat.RefreshPreview();
        EXPECT_EQ(ui.preview, c.preview);
        EXPECT_EQ(grid.Row(), row);
        EXPECT_EQ(grid.Col(), 2);
    }
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(CatalogueTest, PreviewIgnoresHeaderAndSeveralRows)
{
    startWithMemos({"2.txt", "3.txt", "4.txt"});
    m_dir.write("memodata/2.txt", "two\r\n");
    const int selections[][2] = {{0, 0}, {0, 2}, {1, 2}, {2, 3}};
    for (const auto& sel : selections) {
        SCOPED_TRACE(sel[0] * 10 + sel[1]);
        ui.preview = "kept";
        grid.setRow(3);
        grid.setCol(1);
        grid.selectRows(sel[0], sel[1]);
        cat.RefreshPreview();
        EXPECT_EQ(ui.preview, "kept");
        EXPECT_EQ(grid.Row(), 3);
        EXPECT_EQ(grid.Col(), 1);
    }
}

TEST_F(CatalogueTest, ListTextSelectsAndGivesTheWholeList)
{
    startWithMemos({"2.txt"});
    grid.AddItem("x");
    EXPECT_EQ(cat.ListText(), kHeaderSjis + "\r24/05/06\tmemo\t2.txt\rx\t\t");
    EXPECT_EQ(grid.SelStartRow(), 0);
    EXPECT_EQ(grid.SelEndRow(), 2);
    EXPECT_EQ(grid.SelStartCol(), 0);
    EXPECT_EQ(grid.SelEndCol(), 2);
}

TEST_F(CatalogueTest, ReEditChecksTheSelectionAndTheFile)
{
    struct Case
    {
        const char* name;
        int first, last;
        bool launches;
        const char* message; // nullptr: none
    } cases[] = {
        {"several rows", 1, 2, false, "選択できるのは１行のみです"},
        {"several rows with the header", 0, 2, false, "選択できるのは１行のみです"},
        {"header row", 0, 0, false, "先頭行は選択できせん"},
        {"a memo", 1, 1, true, nullptr},
        {"memo file missing", 2, 2, false, kCannotOpen},
        {"name outside the data folder", 3, 3, false, kCannotOpen},
        {"no name", 4, 4, false, kCannotOpen},
        {"a folder", 5, 5, false, kCannotOpen},
    };
    startWithMemos({"2.txt", "3.txt", "../memo.ini", "", "sub"});
    m_dir.write("memodata/2.txt", "memo\r\n");
    m_dir.makeFolder("memodata/sub");
    store.EditorCommand = "\"my editor\" -x";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.boxes.clear();
        launcher.launches.clear();
        grid.selectRows(c.first, c.last);
        cat.ReeditMemo();
        if (c.message)
            EXPECT_EQ(ui.boxes, (std::vector<Box>{{c.message, "Mailer", false}}));
        else
            EXPECT_TRUE(ui.boxes.empty());
        if (c.launches)
            EXPECT_EQ(launcher.launches,
                      (std::vector<Launch>{{"\"my editor\" -x", m_dir.file("memodata/2.txt")}}));
        else
            EXPECT_TRUE(launcher.launches.empty());
    }

    // A found line opened: the launcher is told the line.
    launcher.launches.clear();
    grid.selectRows(1, 1);
    cat.ReeditMemo(7);
    EXPECT_EQ(launcher.launches,
              (std::vector<Launch>{{"\"my editor\" -x", m_dir.file("memodata/2.txt"), 7}}));
    launcher.launches.clear();

    // A launch that fails says so.
    launcher.succeed = false;
    ui.boxes.clear();
    grid.selectRows(1, 1);
    cat.ReeditMemo();
    EXPECT_EQ(launcher.launches.size(), 1u);
    EXPECT_EQ(ui.boxes, (std::vector<Box>{{kCannotOpen, "Mailer", false}}));
}

TEST_F(CatalogueTest, NewMemoMakesTheWorkingMemoOnlyWhenThereIsNone)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> form;
        std::string fresh;
    } cases[] = {
        {"with a template", std::string("Title\r\nbody \x82\xa0\r\n"),
         "Title\r\nbody \x82\xa0\r\n"},
        {"without a template", std::nullopt, "\r\n\r\n"},
    };
    cat.StartUp();
    const Launch expected{"NOTEPAD.EXE", m_dir.file("memowork.txt")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_dir.remove("memowork.txt");
        m_dir.remove("form.txt");
        if (c.form)
            m_dir.write("form.txt", *c.form);
        launcher.launches.clear();
        cat.NewMemo();
        EXPECT_EQ(m_dir.bytes("memowork.txt"), c.fresh);
        // Pressed again on a memo begun in the editor: the same file, unchanged.
        m_dir.write("memowork.txt", "begun\r\n");
        cat.NewMemo();
        EXPECT_EQ(m_dir.bytes("memowork.txt"), "begun\r\n");
        EXPECT_EQ(launcher.launches, (std::vector<Launch>{expected, expected}));
        EXPECT_TRUE(ui.boxes.empty());
        EXPECT_EQ(m_dir.bytes("form.txt"), c.form); // only read
    }
}

TEST_F(CatalogueTest, NewMemoLaunchFailureSaysSoAndKeepsTheWorkingMemo)
{
    cat.StartUp();
    m_dir.write("form.txt", "template\r\n");
    m_dir.write("memowork.txt", "half written\r\n");
    launcher.succeed = false;
    cat.NewMemo();
    EXPECT_EQ(ui.boxes, (std::vector<Box>{{"エディタが起動できません", "Memo", false}}));
    EXPECT_EQ(m_dir.bytes("memowork.txt"), "half written\r\n");
}

// The desktop's opener started, then ended without opening the file: each
// command says, in its own box, what did not open and why.
TEST_F(CatalogueTest, AnOpenerThatFailsLaterSaysWhatDidNotOpenAndWhy)
{
    startWithMemos({"2.txt"});
    m_dir.write("memodata/2.txt", "memo\r\n");
    const std::string said = "xdg-open: no method available for opening 'memowork.txt'";
    struct Case
    {
        const char* name;
        std::function<void()> command;
        int exitCode;
        Box told;
    } cases[] = {
        {"new memo, no application",
         [&] { cat.NewMemo(); },
         3,
         {"xdg-open で 作業メモ memowork.txt "
          "を開けませんでした。テキストファイルを開くアプリがデスク"
          "トップに設定されていないか、開くのに要るツールが見つかりません。設定ﾒﾆｭｰでエディタを指"
          "定して下さい。\n" +
              said,
          "Memo", false}},
        {"re-edit, the application failed",
         [&] {
             grid.selectRows(1, 1);
             cat.ReeditMemo();
         },
         4,
         {"xdg-open で 2.txt "
          "を開けませんでした。テキストファイルを開くアプリが起動できませんでした。\n" +
              said,
          "Mailer", false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.boxes.clear();
        c.command();
        ASSERT_TRUE(ui.boxes.empty());
        launcher.failLater({"xdg-open", launcher.launches.back().path, c.exitCode, said});
        EXPECT_EQ(ui.boxes, std::vector<Box>{c.told});
    }
}

TEST_F(CatalogueTest, NewMemoThatCannotMakeTheWorkingMemoDoesNotLaunch)
{
    cat.StartUp();
    // A folder in the working memo's place cannot be replaced by a file.
    m_dir.write("memowork.txt/keep", "x");
    cat.NewMemo();
    EXPECT_EQ(ui.boxes, (std::vector<Box>{{"作業ﾒﾓが作成できません", "Memo", false}}));
    EXPECT_TRUE(launcher.launches.empty());
    EXPECT_EQ(m_dir.bytes("memowork.txt/keep"), "x");
}

TEST_F(CatalogueTest, TitleIsTheWorkingMemosFirstLine)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> memo;
        const char* title; // nullptr: cannot be read, the box keeps its text
    } cases[] = {
        {"UTF-8", std::string("短いタイトル  \r\n本文\r\n"), "短いタイトル  "},
        {"CP932", kNihongoSjis + "\r\nbody", "日本語"},
        {"LF only", std::string("first\nsecond\n"), "first"},
        {"fresh without template", std::string("\r\n\r\n"), ""},
        {"empty", std::string(), nullptr},
        {"missing", std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_dir.remove("memowork.txt");
        if (c.memo)
            m_dir.write("memowork.txt", *c.memo);
        ui.title = "kept";
        ui.boxes.clear();
        cat.SetTitleFromMemo();
        if (c.title) {
            EXPECT_EQ(ui.title, c.title);
            EXPECT_TRUE(ui.boxes.empty());
        } else {
            EXPECT_EQ(ui.title, "kept");
            EXPECT_EQ(ui.boxes, (std::vector<Box>{{"作業ﾒﾓからﾀｲﾄﾙが読めません", "Memo", false}}));
        }
        EXPECT_EQ(m_dir.bytes("memowork.txt"), c.memo); // only read
    }
}

} // namespace
} // namespace patapata
