// What the start-up, the store and the delete tell when the disk does not do
// all they asked, and how the delete keeps the log's lines.
#include "catalogue/commands/Catalogue.h"
#include "catalogue/commands/SettingsCommands.h"
#include "catalogue/grid/MemoGrid.h"
#include "store/MemoStore.h"
#include "support/CatalogueScene.h"
#include "support/FakePorts.h"
#include "support/FaultyFileSystem.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <sys/stat.h>

namespace patapata {
namespace {

namespace fs = std::filesystem;
using test::FsCall;
using test::FsCallRecord;
using test::Hex;
using test::kMissing;
using Box = test::FakeUi::Box;

// Taken from the store itself, so the expected logs follow whatever header the program writes.
const std::string kHeader = MemoStore::LogHeaderBytes();
const std::string kOdd = Hex("87 90 ED 40 80 FD");
// NUMBER holds the last number used, so the next memo stored becomes 5.txt. That fits the files
// 2.txt to 4.txt which prepare() lays out.
const std::string kIni = "[EDITOR]\r\nvi\r\n[NUMBER]\r\n4\r\n[TITLE]\r\nT\r\n";

// The size test must come first: with a text shorter than the end, the unsigned subtraction would
// wrap and compare would throw std::out_of_range.
bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A program folder with its store, list, ports and commands over a faulty disk.
struct Scene
{
    // A fixed day makes the lines a store adds to the log predictable, as in "26/12/20", a TAB,
    // the title, a TAB and the file name.
    Scene()
    {
        catalogue.setToday([] { return std::string("26/12/20"); });
    }
    // Settings, a log and each listed memo's file.
    void prepare(const std::string& log)
    {
        dir.write("memo.ini", kIni);
        dir.makeFolder("memodata");
        dir.write("memodata/memo.csv", log);
        // Each memo holds its own name as its text, so a later read that gives "3.txt" shows the
        // file was left as it was.
        for (const char* n : {"2.txt", "3.txt", "4.txt"})
            dir.write(std::string("memodata/") + n, n);
    }
    // Clears what start-up told, so a test compares just the boxes of the command it runs next.
    // Call prepare() first, since start-up makes or loads whatever it finds in the folder.
    void start()
    {
        catalogue.StartUp();
        ui.boxes.clear();
    }
    // The list as the grid holds it, to be compared whole. Row 0 is the log's header, so the
    // entries begin at row 1.
    std::vector<std::string> rows() const
    {
        std::vector<std::string> out;
        for (int r = 0; r < grid.Rows(); ++r)
            out.emplace_back(grid.line(r));
        return out;
    }
    // Tells from the recorded calls whether a file was put in place over this name. It counts the
    // replacing rename alone; a RenameNoReplace onto the same name does not make it true.
    bool renamedOnto(const std::string& name) const
    {
        for (const FsCallRecord& call : fs.calls())
            if (call.kind == FsCall::Rename && EndsWith(call.target, name))
                return true;
        return false;
    }

    // The order of these members matters. scene is built from dir and fs, and the references below
    // bind to parts of scene, so each must be declared after what it uses. Destruction runs the
    // other way, so the folder and the disk outlast the store that works on them.
    test::TestFolder dir;
    test::FaultyFileSystem fs;
    test::CatalogueScene scene{dir.path(), fs, PathStyle::Posix};
    MemoStore& store = scene.store;
    MemoGrid& grid = scene.grid;
    test::FakeUi& ui = scene.ui;
    test::FakeLauncher& launcher = scene.launcher;
    Catalogue& catalogue = scene.catalogue;
};

using test::Told;

// The question the delete puts before removing one memo. The true marks a box that wants an
// answer, which the tests queue in ui.answers; plain notices carry false.
Box Asked(const std::string& name)
{
    return {name + "をけしちゃうよ", "Memo", true};
}

// Lines with a fourth field, with no TAB at all, with bytes no decode gives back.
const std::string kEntry2 = "24/01/02\t" + kOdd + "\t2.txt\tfourth";
const std::string kEntry3 = "24/01/03\tthree\t3.txt";
const std::string kNote = "a note " + kOdd;
const std::string kEntry4 = "24/01/04\tfour\t4.txt";

TEST(DurableCommands, DeleteWritesKeptRowsBackAsTheirBytes)
{
    Scene p;
    p.prepare(kHeader + "\r\n" + kEntry2 + "\r\n" + kEntry3 + "\r\n" + kNote + "\r\n" + kEntry4 +
              "\r\n");
    p.start();
    p.ui.answers = {true};
    // Row 0 is the header and row 1 kEntry2, so row 2 is kEntry3, whose file is 3.txt.
    p.grid.selectRows(2, 2);

    p.catalogue.DeleteSelected();

    EXPECT_EQ(p.ui.boxes, std::vector<Box>{Asked("3.txt")});
    // The kept lines must match byte for byte, the fourth field and the line without a TAB
    // included. Writing them back from decoded text would change the bytes of kOdd.
    EXPECT_EQ(p.dir.read("memodata/memo.csv"),
              kHeader + "\r\n" + kEntry2 + "\r\n" + kNote + "\r\n" + kEntry4 + "\r\n");
    EXPECT_EQ(p.dir.read("memodata/3.txt"), kMissing);
    EXPECT_EQ(p.rows(), (std::vector<std::string>{kHeader, kEntry2, kNote, kEntry4}));
}

TEST(DurableCommands, DeleteThatRemovesNoRowLeavesTheLogAlone)
{
    // Lone CRs end these lines; any rewrite would make them CR LF.
    const std::string log = kHeader + "\r" + kEntry2 + "\r" + kEntry3 + "\r" + kNote;
    struct Case
    {
        const char* name;
        // Runs after start-up and the selection, so its answers and faults meet the delete alone.
        std::function<void(Scene&)> arrange;
        std::vector<Box> told;
    };
    // Rows 1 and 2 are asked about from the bottom up, so 3.txt comes before 2.txt. With no answer
    // queued, a question counts as cancelled.
    const Case cases[] = {
        {"every question cancelled", [](Scene&) {}, {Asked("3.txt"), Asked("2.txt")}},
        {"the memo file stays",
         [](Scene& p) {
             // Yes to 3.txt, whose unlink then fails, and no to 2.txt. The failure does not end
             // the delete: the second question still comes, and the line of 3.txt stays in the log
             // because its file does.
             p.ui.answers = {true, false};
             p.fs.failWhen([](const FsCallRecord& call) {
                 return call.kind == FsCall::Unlink && EndsWith(call.path, "3.txt") ? EIO : 0;
             });
         },
         {Asked("3.txt"), Told("3.txt を削除できませんでした。"), Asked("2.txt")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene p;
        p.prepare(log);
        p.start();
        p.grid.selectRows(1, 2);
        c.arrange(p);

        p.catalogue.DeleteSelected();
        p.fs.failNothing();

        EXPECT_EQ(p.ui.boxes, c.told);
        EXPECT_EQ(p.dir.read("memodata/memo.csv"), log);
        // Equal bytes alone would not show that the log was left alone, since a rewrite could
        // produce the same ones. The recorded calls show that no file was renamed over it.
        EXPECT_FALSE(p.renamedOnto("memo.csv"));
        // The delete leaves the whole list selected even when no row went: here rows 0 to 3, the
        // header and three lines.
        EXPECT_EQ(p.grid.SelStartRow(), 0);
        EXPECT_EQ(p.grid.SelEndRow(), p.grid.Rows() - 1);
    }
}

TEST(DurableCommands, LogChangedOutsideMakesTheDeleteDeleteNothing)
{
    const std::string log = kHeader + "\r\n" + kEntry2 + "\r\n" + kEntry3 + "\r\n";
    Scene p;
    p.prepare(log);
    p.start();
    // Another program adds a line while this one runs.
    const std::string changed = log + kEntry4 + "\r\n";
    // Written straight into the folder and not through the store, so the store's picture of the
    // log is now one line behind the file.
    p.dir.write("memodata/memo.csv", changed);
    // This yes is ready but must not be used: the delete has to notice the changed log before it
    // asks anything, so the one box is the notice.
    p.ui.answers = {true};
    p.grid.selectRows(2, 2);

    p.catalogue.DeleteSelected();

    EXPECT_EQ(p.ui.boxes,
              std::vector<Box>{Told("ログファイル memo.csv がこのプログラムの外で書き換えられていた"
                                    "ので、何も削除していません。一覧を読み込み直しました。")});
    EXPECT_EQ(p.dir.read("memodata/memo.csv"), changed);
    EXPECT_EQ(p.dir.read("memodata/3.txt"), "3.txt");
    // The refused delete has read the log again, so the line added outside is now row 3.
    EXPECT_EQ(p.rows(), (std::vector<std::string>{kHeader, kEntry2, kEntry3, kEntry4}));

    // From the list read again, the next delete keeps the added line.
    p.ui.boxes.clear();
    p.ui.answers = {true};
    // kEntry3 is row 2 in the new list as well, so the same selection now goes through.
    p.grid.selectRows(2, 2);
    p.catalogue.DeleteSelected();
    EXPECT_EQ(p.ui.boxes, std::vector<Box>{Asked("3.txt")});
    EXPECT_EQ(p.dir.read("memodata/memo.csv"),
              kHeader + "\r\n" + kEntry2 + "\r\n" + kEntry4 + "\r\n");
}

TEST(DurableCommands, StoreAfterTheLogChangedOutsideStillKeepsTheDeleteSafe)
{
    Scene p;
    p.prepare(kHeader + "\r\n" + kEntry2 + "\r\n");
    p.dir.write("memowork.txt", "memo\r\n");
    p.start();
    // Saved by hand without a final line end.
    p.dir.write("memodata/memo.csv", kHeader + "\r\n" + kEntry2 + "\r\n" + kEntry3);
    p.ui.title = "new";

    p.catalogue.StoreMemo();

    EXPECT_EQ(p.ui.boxes, std::vector<Box>{Told("5.txtで登録しました。", "memo管理")});
    // The store has to end the unfinished last line before adding its own. Without that CR LF,
    // kEntry3 and the new entry would run together into one line.
    EXPECT_EQ(p.dir.read("memodata/memo.csv"),
              kHeader + "\r\n" + kEntry2 + "\r\n" + kEntry3 + "\r\n26/12/20\tnew\t5.txt\r\n");
    p.ui.boxes.clear();
    p.ui.answers = {true};
    // The store's own append must not hide the earlier change from outside: the list never showed
    // kEntry3, so this delete of row 1 has to be refused and the list read again.
    p.grid.selectRows(1, 1);
    p.catalogue.DeleteSelected();
    // An ASSERT, because the next line indexes the first box and must not run on an empty list.
    ASSERT_EQ(p.ui.boxes.size(), 1u);
    EXPECT_NE(p.ui.boxes[0].text.find("何も削除していません"), std::string::npos);
    EXPECT_EQ(p.dir.read("memodata/2.txt"), "2.txt");
    // The header, kEntry2, kEntry3 and the line just stored.
    EXPECT_EQ(p.rows().size(), 4u);
}

TEST(DurableCommands, StartUpSaysOnceWhatItCouldNotMake)
{
    // Asks the user to name a log file in the settings menu. In the cases below it follows the
    // notice of what failed whenever no log could be loaded.
    const std::string load = "設定ﾒﾆｭｰでﾛｸﾞﾌｧｲﾙを指定して下さい";
    struct Case
    {
        const char* name;
        // Runs before start-up on an empty folder; prepare() is not called here, so start-up has
        // to make the settings, the data folder and the log itself.
        std::function<void(Scene&)> arrange;
        std::vector<Box> told;
    };
    const Case cases[] = {
        {"data folder is a file",
         [](Scene& p) { p.dir.write("memodata", "x"); },
         {Told("データフォルダ memodata を作れませんでした。"), Told(load)}},
        {"no room for the settings or the folder",
         [](Scene& p) {
             // Both the settings and the folder fail here. Their notices share one box, a line
             // each, instead of opening two.
             p.fs.failWhen([](const FsCallRecord& call) {
                 return call.kind == FsCall::Write || call.kind == FsCall::Mkdir ? ENOSPC : 0;
             });
         },
         {Told("設定ファイル memo.ini を作れませんでした。\n"
               "データフォルダ memodata を作れませんでした。"),
          Told(load)}},
        {"log not written",
         [](Scene& p) {
             // Fails either kind of rename, so the log cannot reach its name whichever way
             // start-up moves it there.
             p.fs.failWhen([](const FsCallRecord& call) {
                 const bool moved =
                     call.kind == FsCall::Rename || call.kind == FsCall::RenameNoReplace;
                 return moved && EndsWith(call.target, "memo.csv") ? EIO : 0;
             });
         },
         {Told("ログファイル memo.csv を作れませんでした。"), Told(load)}},
        {"data folder a link to nowhere",
         [](Scene& p) { fs::create_symlink(p.dir.file("gone"), p.dir.file("memodata")); },
         {Told("データフォルダ memodata を調べられませんでした。"), Told(load)}},
        // Some network and FUSE file systems: made, and the run goes on unsaid.
        {"no folder can be synced",
         [](Scene& p) {
             p.fs.failWhen([](const FsCallRecord& call) {
                 return call.kind == FsCall::Fsync && fs::is_directory(call.path) ? EINVAL : 0;
             });
         },
         {}},
        {"settings file past its bound",
         [](Scene& p) { p.dir.write("memo.ini", kIni + std::string(SettingsMaxBytes, ';')); },
         {Told("設定ファイル memo.ini は 16 MiB を超えているので読み込みませんでした。")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene p;
        c.arrange(p);
        // Called directly and not through start(), which would clear the very boxes this test
        // compares.
        p.catalogue.StartUp();
        p.fs.failNothing();
        EXPECT_EQ(p.ui.boxes, c.told);
    }
}

TEST(DurableCommands, SettingsPastTheirBoundAreNeitherShownNorSaved)
{
    Scene p;
    const std::string big = kIni + std::string(SettingsMaxBytes, ';');
    p.dir.write("memo.ini", big);
    SettingsCommands settings(p.store);
    const SettingsCommands::Read read = settings.ReadSettings();
    // The file begins with valid EDITOR and TITLE sections, yet neither value is given: a file
    // past the bound is refused whole, not read up to the bound.
    EXPECT_FALSE(read.editor);
    EXPECT_FALSE(read.title);
    EXPECT_EQ(read.problems, "設定ファイル memo.ini は 16 MiB を超えているので読めませんでした。");
    EXPECT_EQ(p.dir.read("memo.ini"), big);
}

TEST(DurableCommands, StoreSaysWhatIsOnDiskAfterADoubleFaultOrALeftover)
{
    const std::string line = "26/12/20\tnew\t5.txt";
    struct Case
    {
        const char* name;
        std::function<int(Scene&, const FsCallRecord&)> fault;
        std::vector<Box> told;
        // What memowork.txt holds afterwards: the user's text if the store did not finish, a fresh
        // working memo if it did.
        std::string workingMemo;
    };
    const Case cases[] = {
        // The log line fails and cannot be cut back: it may be in the log.
        {"close and cut-back of the log fail",
         [](Scene&, const FsCallRecord& call) {
             // The writing test spares handles opened for reading, so the store can still read the
             // log. Failing the close makes the append doubtful, and failing the truncate stops
             // the store from taking the line back. As that line may name 5.txt, the memo file has
             // to stay.
             return EndsWith(call.path, "memodata/memo.csv") && call.writing &&
                            (call.kind == FsCall::Close || call.kind == FsCall::Truncate)
                        ? EIO
                        : 0;
         },
         {Told("ログファイル memo.csv に書き込めず、書きかけの行を消すこともできませんでした。"
               "ログファイルに 5.txt の行が残っているかもしれません。"
               "メモは作業メモ memowork.txt と 5.txt にあります。",
               "memo管理")},
         "memo\r\n"},
        // The memo is stored; a second name of it stays till the next start.
        {"the temporary's unlink after the link fails",
         [](Scene&, const FsCallRecord& call) {
             // Matched by the start of the name, since the digits after .tmp differ from run to
             // run. Without form.txt the fresh working memo is two empty lines, which shows that
             // this store ran to its end.
             return call.kind == FsCall::Unlink &&
                            call.path.find("/.5.txt.tmp") != std::string::npos
                        ? EIO
                        : 0;
         },
         {Told("5.txtで登録しました。", "memo管理"),
          Told("5.txt の一時ファイル .5.txt.tmp*"
               " を消せませんでした。次の起動のときに消します。",
               "memo管理")},
         "\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene p;
        p.prepare(kHeader + "\r\n");
        p.dir.write("memowork.txt", "memo\r\n");
        p.start();
        p.ui.title = "new";
        p.fs.failWhen([&](const FsCallRecord& call) { return c.fault(p, call); });
        p.catalogue.StoreMemo();
        p.fs.failNothing();
        // A "*" in a text stands for the temporary's own digits.
        ASSERT_EQ(p.ui.boxes.size(), c.told.size());
        for (std::size_t i = 0; i < c.told.size(); ++i) {
            const std::string& text = p.ui.boxes[i].text;
            const std::string& want = c.told[i].text;
            const std::size_t star = want.find('*');
            EXPECT_EQ(p.ui.boxes[i].title, c.told[i].title);
            if (star == std::string::npos) {
                EXPECT_EQ(text, want);
            } else {
                // A search back from position 0 can match only at the very start, so this checks
                // the part before the star as a prefix. The next check takes the part after it as
                // a suffix, and whatever digits lie between are accepted.
                EXPECT_EQ(text.rfind(want.substr(0, star), 0), 0u) << text;
                EXPECT_TRUE(EndsWith(text, want.substr(star + 1))) << text;
            }
        }
        // In both cases the memo must be readable under its final name, as the notices say.
        EXPECT_EQ(p.dir.read("memodata/5.txt"), "memo\r\n");
        EXPECT_EQ(p.dir.read("memowork.txt"), c.workingMemo);
    }
}

TEST(DurableCommands, StartUpRemovesLeftoverTemporaries)
{
    Scene p;
    p.prepare(kHeader + "\r\n");
    // A temporary is named by a dot, the target's name, .tmp and digits. One lies in the program
    // folder and one in the data folder, so start-up must clear both.
    p.dir.write(".memo.ini.tmp41-7", "partial");
    p.dir.write("memodata/.5.txt.tmp41-8", "a memo's second name");
    p.start();
    EXPECT_EQ(p.dir.names(), (std::set<std::string>{"memo.ini", "memodata"}));
    EXPECT_EQ(p.dir.names("memodata"),
              (std::set<std::string>{"2.txt", "3.txt", "4.txt", "memo.csv"}));
}

TEST(DurableCommands, WhatIsUnconfirmedOnDiskIsToldAsSuch)
{
    // A delete whose log is in place but whose folder sync failed.
    {
        Scene p;
        p.prepare(kHeader + "\r\n" + kEntry2 + "\r\n" + kEntry3 + "\r\n");
        p.start();
        p.ui.answers = {true};
        p.grid.selectRows(2, 2);
        // Only the sync of the data folder itself fails; syncs of files inside it have other paths
        // and succeed. The new log has its name by then, so the notice calls the write
        // unconfirmed, not failed.
        p.fs.failWhen([&](const FsCallRecord& call) {
            return call.kind == FsCall::Fsync && call.path == p.dir.file("memodata") ? EIO : 0;
        });
        p.catalogue.DeleteSelected();
        EXPECT_EQ(p.ui.boxes,
                  (std::vector<Box>{Asked("3.txt"),
                                    Told("ログファイル memo.csv を書き換えましたが、ディスクに書き"
                                         "込まれたことを確かめられませんでした。")}));
        EXPECT_EQ(p.dir.read("memodata/memo.csv"), kHeader + "\r\n" + kEntry2 + "\r\n");
    }
    // A store whose fresh working memo is in place, its folder sync failed.
    {
        Scene p;
        p.prepare(kHeader + "\r\n");
        p.dir.write("form.txt", "template\r\n");
        p.dir.write("memowork.txt", "memo\r\n");
        p.start();
        p.ui.title = "new";
        // memowork.txt lies in the program folder, so this is the sync that confirms its
        // replacement. Syncs of the data folder still succeed, and the memo is reported as stored
        // without reserve.
        p.fs.failWhen([&](const FsCallRecord& call) {
            return call.kind == FsCall::Fsync && call.path == p.dir.path() ? EIO : 0;
        });
        p.catalogue.StoreMemo();
        EXPECT_EQ(p.ui.boxes,
                  (std::vector<Box>{Told("5.txtで登録しました。", "memo管理"),
                                    Told("作業メモ memowork.txt がディスクに書き込まれたことを確"
                                         "かめられませんでした。",
                                         "memo管理")}));
        // The text of form.txt, which shows that the new working memo took its place although its
        // sync failed.
        EXPECT_EQ(p.dir.read("memowork.txt"), "template\r\n");
        EXPECT_EQ(p.dir.read("memodata/5.txt"), "memo\r\n");
    }
}

TEST(DurableCommands, StoreThatCannotMakeATemporaryUsesOneNumber)
{
    Scene p;
    p.prepare(kHeader + "\r\n");
    p.dir.write("memowork.txt", "memo\r\n");
    p.start();
    p.ui.title = "new";
    // Every dot-named file in the data folder seems to exist already, so no temporary for the memo
    // can be opened. The settings' temporary lies in the program folder and is not touched, so the
    // number can still be saved.
    p.fs.failWhen([&](const FsCallRecord& call) {
        return call.kind == FsCall::Open && call.path.find("memodata/.") != std::string::npos
                   ? EEXIST
                   : 0;
    });
    p.catalogue.StoreMemo();
    EXPECT_EQ(p.ui.boxes, std::vector<Box>{Told("メモが作成されていません。", "memo管理")});
    // The number went from 4 to 5 and no further: a failure to make the temporary must not be
    // taken for a used memo number and answered by trying 6, 7 and so on.
    EXPECT_EQ(p.dir.read("memo.ini"), "[EDITOR]\r\nvi\r\n[NUMBER]\r\n5\r\n[TITLE]\r\nT\r\n");
    EXPECT_EQ(p.dir.read("memowork.txt"), "memo\r\n");
}

TEST(DurableCommands, FifoAsTheLogEndsTheStoreWithTheMemoInPlace)
{
    Scene p;
    p.prepare(kHeader + "\r\n");
    p.dir.write("memowork.txt", "memo\r\n");
    p.start();
    // Swapped after start-up, which thus loaded an ordinary log. Opening a FIFO for writing
    // normally blocks until some process opens it for reading, and here none does.
    fs::remove(p.dir.file("memodata/memo.csv"));
    ASSERT_EQ(::mkfifo(p.dir.file("memodata/memo.csv").c_str(), 0666), 0);
    p.ui.title = "new";

    p.catalogue.StoreMemo(); // must not wait for a reader

    EXPECT_EQ(p.ui.boxes,
              std::vector<Box>{Told("ログファイル memo.csv に書き込めなかったので、メモは格納して"
                                    "いません。メモは作業メモ memowork.txt にあります。",
                                    "memo管理")});
    EXPECT_EQ(p.dir.read("memowork.txt"), "memo\r\n");
    // Nothing can have reached the log, so the store takes 5.txt away again. Compare the failed
    // cut-back above, where the line may remain and the file is kept.
    EXPECT_FALSE(p.dir.exists("memodata/5.txt"));
}

} // namespace
} // namespace patapata
