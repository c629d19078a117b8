// 削除を元に戻す: a delete taken back, memos from the trash and their lines in
// their places, byte for byte; what cannot come back is named and left; every
// call of the undo failed in turn keeps each memo in reach.
#include "catalogue/commands/Catalogue.h"
#include "catalogue/grid/MemoGrid.h"
#include "store/MemoStore.h"
#include "store/log/LogLines.h"
#include "support/Bytes.h"
#include "support/CallFaults.h"
#include "support/FakePorts.h"
#include "support/FakeTrash.h"
#include "support/FaultyFileSystem.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

namespace patapata {
namespace {

using test::FakeUi;
using test::FaultyFileSystem;
using test::FsCallRecord;
using test::Log;
using Box = FakeUi::Box;

const std::string kHeader = MemoStore::LogHeaderBytes();
const std::string kOdd = test::Hex("87 90 81 BE ED 40 FA 5C 80 A0 FD FF");
const std::string l2 = "24/01/02\t" + kOdd + "\t2.txt\tmore";
const std::string l3 = "24/01/03\tthree\t3.txt";
const std::string l4 = "24/01/04\tfour\t4.txt";
const std::string l5 = "24/01/05\tfive\t5.txt";

std::string Memo(int n)
{
    return "memo " + std::to_string(n) + "\r\n" + kOdd;
}

struct Scene
{
    explicit Scene(FileSystem& fs = FileSystem::Real())
        : store(dir.path(), PathStyle::Posix, fs), catalogue(store, grid, ui, launcher)
    {
        dir.write("memo.ini", "[EDITOR]\r\nvi\r\n[NUMBER]\r\n5\r\n[TITLE]\r\nT\r\n");
        dir.makeFolder("memodata");
        dir.makeFolder("trash");
        dir.write("memodata/memo.csv", Log({l2, l3, l4, l5}));
        for (int n = 2; n <= 5; ++n)
            dir.write("memodata/" + std::to_string(n) + ".txt", Memo(n));
        trash.folder = dir.file("trash");
        catalogue.setTrash(&trash);
        catalogue.StartUp();
    }

    // Deletes rows first..last, OK answered to each question.
    void remove(int first, int last)
    {
        grid.selectRows(first, last);
        for (int r = first; r <= last; ++r)
            ui.answers.push_back(true);
        catalogue.DeleteSelected();
        ui.boxes.clear();
    }

    std::vector<std::string> rows() const
    {
        std::vector<std::string> out;
        for (int r = 0; r < grid.Rows(); ++r)
            out.emplace_back(grid.line(r));
        return out;
    }

    test::TestFolder dir;
    MemoStore store;
    MemoGrid grid;
    FakeUi ui;
    test::FakeLauncher launcher;
    test::FakeTrash trash;
    Catalogue catalogue;
};

std::vector<std::string> Lines(const std::string& bytes)
{
    const LogLines lines{std::string(bytes)};
    return std::vector<std::string>(lines.begin(), lines.end());
}

TEST(UndoDeleteTest, TakesBackOneDeleteAtATimeLatestFirst)
{
    Scene s;
    EXPECT_FALSE(s.catalogue.CanUndoDelete());
    s.remove(2, 3); // 3.txt and 4.txt
    s.remove(1, 1); // 2.txt
    EXPECT_EQ(s.dir.read("memodata/memo.csv"), Log({l5}));
    ASSERT_TRUE(s.catalogue.CanUndoDelete());

    s.catalogue.UndoDelete();
    EXPECT_TRUE(s.ui.boxes.empty());
    EXPECT_EQ(s.dir.read("memodata/memo.csv"), Log({l2, l5}));
    EXPECT_EQ(s.dir.read("memodata/2.txt"), Memo(2));
    EXPECT_FALSE(s.dir.exists("trash/2.txt"));
    EXPECT_EQ(s.rows(), Lines(Log({l2, l5})));
    EXPECT_EQ(s.grid.SelStartRow(), 1);
    EXPECT_EQ(s.grid.SelEndRow(), 1);
    EXPECT_EQ(s.ui.preview.substr(0, 8), "memo 2\r\n"); // the preview follows the row selected

    s.catalogue.UndoDelete();
    EXPECT_TRUE(s.ui.boxes.empty());
    EXPECT_EQ(s.dir.read("memodata/memo.csv"), Log({l2, l3, l4, l5}));
    for (int n : {3, 4})
        EXPECT_EQ(s.dir.read("memodata/" + std::to_string(n) + ".txt"), Memo(n));
    EXPECT_EQ(s.rows(), Lines(Log({l2, l3, l4, l5})));
    EXPECT_EQ(s.grid.SelStartRow(), 2);
    EXPECT_EQ(s.grid.SelEndRow(), 3);
    EXPECT_FALSE(s.catalogue.CanUndoDelete());
    EXPECT_TRUE(s.dir.names("trash").empty());

    // Nothing more to take back: nothing happens.
    s.catalogue.UndoDelete();
    EXPECT_TRUE(s.ui.boxes.empty());
    EXPECT_EQ(s.dir.read("memodata/memo.csv"), Log({l2, l3, l4, l5}));
}

TEST(UndoDeleteTest, ALineComesBackAfterItsNeighbourOrAtTheEnd)
{
    // What other programs did to the log after the delete, and the log after the undo.
    struct Case
    {
        const char* name;
        std::string logMeanwhile;
        std::string logAfter;
    };
    const std::string l6 = "24/01/06\tsix\t6.txt";
    const Case cases[] = {
        {"a line added above and below", Log({l6, l2, l5, l6}), Log({l6, l2, l3, l4, l5, l6})},
        {"the line before gone", Log({l5}), Log({l5, l3, l4})},
        {"the line before moved", Log({l5, l2}), Log({l5, l2, l3, l4})},
        {"lone CR line ends kept as lines", kHeader + "\r" + l2 + "\r" + l5 + "\r\n",
         Log({l2, l3, l4, l5})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        s.remove(2, 3);
        s.dir.write("memodata/memo.csv", c.logMeanwhile);
        s.catalogue.UndoDelete();
        EXPECT_TRUE(s.ui.boxes.empty()) << s.ui.boxes.front().text;
        EXPECT_EQ(s.dir.read("memodata/memo.csv"), c.logAfter);
        EXPECT_EQ(s.rows(), Lines(c.logAfter));
    }
}

// Another program writes the log between the undo's read and its rename (at
// the last call on the synced temporary): its line stays.
TEST(UndoDeleteTest, ALogWrittenRightBeforeTheRewriteIsReadAgain)
{
    const std::string l6 = "24/01/06\tsix\t6.txt";
    struct Case
    {
        const char* name;
        bool logGone;       // no log when the undo starts
        test::FsCall right; // the call before which the other program writes
        std::string written;
        std::string logAfter;
        int calls; // of that kind on the temporary: one more for each new try
    };
    const Case cases[] = {
        {"a line appended", false, test::FsCall::Chmod, Log({l2, l5, l6}),
         Log({l2, l3, l4, l5, l6}), 2},
        {"a log made where none was", true, test::FsCall::RenameNoReplace, Log({l6}),
         Log({l6, l3, l4}), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultyFileSystem disk;
        Scene s(disk);
        s.remove(2, 3);
        if (c.logGone)
            s.dir.remove("memodata/memo.csv");
        int calls = 0;
        disk.failWhen([&](const FsCallRecord& call) {
            if (call.kind == c.right && call.path.find("/.memo.csv.tmp") != std::string::npos &&
                calls++ == 0)
                s.dir.write("memodata/memo.csv", c.written);
            return 0;
        });
        s.catalogue.UndoDelete();
        disk.failNothing();
        EXPECT_EQ(calls, c.calls);
        EXPECT_TRUE(s.ui.boxes.empty()) << s.ui.boxes.front().text;
        EXPECT_EQ(s.dir.read("memodata/memo.csv"), c.logAfter);
        EXPECT_EQ(s.rows(), Lines(c.logAfter));
    }
}

TEST(UndoDeleteTest, AMemoThatCannotComeBackIsNamedAndLeft)
{
    Scene s;
    s.remove(1, 3); // 2.txt, 3.txt, 4.txt
    // 3.txt's name is taken again; 4.txt was emptied from the trash.
    s.dir.write("memodata/3.txt", "another memo");
    s.dir.remove("trash/4.txt");
    s.catalogue.UndoDelete();
    EXPECT_EQ(s.ui.boxes, (std::vector<Box>{
                              {"3.txt と同じ名前のファイルがもうあるので、元に戻せませんでした。\n"
                               "4.txt はごみ箱にもうないので、元に戻せませんでした。",
                               "Memo", false}}));
    EXPECT_EQ(s.dir.read("memodata/memo.csv"), Log({l2, l5}));
    EXPECT_EQ(s.dir.read("memodata/2.txt"), Memo(2));
    EXPECT_EQ(s.dir.read("memodata/3.txt"), "another memo");
    EXPECT_EQ(s.dir.read("trash/3.txt"), Memo(3));
    EXPECT_FALSE(s.catalogue.CanUndoDelete());
}

// Nothing came back (the trash was emptied meanwhile): the rows stay as they
// were, and the preview no longer shows the memo gone for good.
TEST(UndoDeleteTest, AnUndoThatBringsNothingBackChangesNoRowAndClearsThePreview)
{
    Scene s;
    s.grid.selectRows(3, 3);
    s.catalogue.RefreshPreview();
    ASSERT_EQ(s.ui.preview.rfind("memo 4", 0), 0u);
    s.remove(3, 3);
    // As the delete leaves it: the memo's head, now in the trash.
    ASSERT_EQ(s.ui.preview.rfind("memo 4", 0), 0u);
    const std::vector<std::string> rows = s.rows();
    const int first = s.grid.SelStartRow();
    const int last = s.grid.SelEndRow();
    s.dir.remove("trash/4.txt");
    EXPECT_FALSE(s.catalogue.UndoDelete());
    EXPECT_EQ(s.ui.boxes, (std::vector<Box>{{"4.txt はごみ箱にもうないので、元に戻せませんでした。",
                                             "Memo", false}}));
    EXPECT_EQ(s.rows(), rows);
    EXPECT_EQ(s.grid.SelStartRow(), first);
    EXPECT_EQ(s.grid.SelEndRow(), last);
    EXPECT_EQ(s.ui.preview, "");
}

TEST(UndoDeleteTest, AMemoDeletedForGoodCannotBeTakenBack)
{
    Scene s;
    s.trash.takes = false;
    s.remove(1, 1);
    EXPECT_FALSE(s.dir.exists("memodata/2.txt"));
    EXPECT_FALSE(s.catalogue.CanUndoDelete());
}

// Every call of an undo failed once (ENOSPC, EIO) and from there on (a kill):
// each memo is in the data folder and listed, or in the trash and not listed,
// or (only when the user was told so) in the data folder and not listed; the
// log holds its old bytes with exactly the lines of the memos that came back.
TEST(UndoDeleteTest, EveryFailedCallKeepsEachMemoInReach)
{
    const std::string after = Log({l2, l3, l4, l5});
    test::ForEachCallFault([&](test::FaultRun& run) {
        Scene s(run.fs());
        s.remove(2, 3);
        run.start();
        s.catalogue.UndoDelete();
        run.stop();
        if (!run.fault()) {
            ASSERT_EQ(s.dir.read("memodata/memo.csv"), after);
            return;
        }
        const std::string log = s.dir.read("memodata/memo.csv");
        std::string told;
        for (const Box& box : s.ui.boxes)
            told += box.text + "\n";
        std::vector<std::string> lines = {l2};
        for (const int m : {3, 4}) {
            const std::string name = std::to_string(m) + ".txt";
            const bool home = s.dir.exists("memodata/" + name);
            const bool inTrash = s.dir.exists("trash/" + name);
            EXPECT_NE(home, inTrash) << name;
            EXPECT_EQ(s.dir.read(home ? "memodata/" + name : "trash/" + name), Memo(m));
            const bool listed = log.find(m == 3 ? l3 : l4) != std::string::npos;
            if (listed)
                lines.push_back(m == 3 ? l3 : l4);
            EXPECT_FALSE(inTrash && listed) << name;
            // Back but not listed: only after a log that could not be written, and said.
            if (!run.killed() && home && !listed) {
                EXPECT_NE(told.find(name + " はデータフォルダに戻りましたが"), std::string::npos)
                    << told;
            }
            if (!run.killed() && !home) {
                EXPECT_NE(told.find("元に戻せませんでした"), std::string::npos) << told;
            }
        }
        lines.push_back(l5);
        EXPECT_EQ(log, Log(lines));
        // The list shows the log, unless it could not be read again, as told.
        if (!run.killed() && told.find("一覧を読み込み直せませんでした") == std::string::npos) {
            EXPECT_EQ(s.rows(), Lines(log));
        }
    });
}

} // namespace
} // namespace patapata
