// The preview's file watch: it follows saves that never pause and saves by
// rename, and comes back with a data folder that was removed and made again.
#include "gui/MemoFileWatcher.h"
#include "gui/QtPath.h"
#include "support/TestFolder.h"

#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace patapata {
namespace {

// memodata/2.txt and its folder watched, what it tells counted.
struct Watched
{
    explicit Watched(const std::string& bytes)
    {
        dir.write("memodata/2.txt", bytes);
        QObject::connect(&watcher, &MemoFileWatcher::changed, [this] { ++changes; });
        watcher.watch(QtPath(dir.file("memodata/2.txt")), QtPath(dir.file("memodata")));
    }
    // Whether a change was told within 10 s; the rest of its burst is let
    // arrive and the count starts again.
    bool told()
    {
        const bool any = QTest::qWaitFor([this] { return changes > 0; }, 10000);
        QTest::qWait(300);
        changes = 0;
        return any;
    }
    test::TestFolder dir;
    MemoFileWatcher watcher;
    int changes = 0;
};

TEST(MemoFileWatcher, SavesThatNeverPauseAreStillFollowed)
{
    Watched w("0");

    // A save every 20 ms for two seconds: no pause of 100 ms to settle in.
    for (int i = 0; i < 100 && w.changes == 0; ++i) {
        w.dir.write("memodata/2.txt", std::to_string(i));
        QTest::qWait(20);
    }
    EXPECT_GT(w.changes, 0);
}

TEST(MemoFileWatcher, DataFolderRemovedAndMadeAgainIsWatchedAgain)
{
    Watched w("first");

    struct Step
    {
        const char* name;
        bool moveAway; // moved aside instead of removed
    };
    for (const Step step : {Step{"removed", false}, Step{"moved away", true}}) {
        SCOPED_TRACE(step.name);
        if (step.moveAway)
            std::filesystem::rename(w.dir.file("memodata"), w.dir.file(std::string("aside")));
        else
            std::filesystem::remove_all(w.dir.file("memodata"));
        ASSERT_TRUE(w.told()); // with every change of the removal

        w.dir.write("memodata/2.txt", "again");
        ASSERT_TRUE(w.told());
        // The file in the new folder is followed as the old one was.
        w.dir.write("memodata/2.txt", "saved");
        EXPECT_TRUE(w.told());
    }
}

// Watched once: after each save by rename the watch follows the new file by
// itself, so the one who listens need not watch it again.
TEST(MemoFileWatcher, SavesByRenameAndInPlaceAreFollowedFromOneWatch)
{
    Watched w("0");
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        w.dir.write("memodata/.2.txt.new", "renamed " + std::to_string(i));
        std::filesystem::rename(w.dir.file("memodata/.2.txt.new"), w.dir.file("memodata/2.txt"));
        ASSERT_TRUE(w.told());
        w.dir.write("memodata/2.txt", "in place " + std::to_string(i));
        ASSERT_TRUE(w.told());
    }
}

// A folder watched alone adds no watch on the folder above (in $HOME or /tmp
// that one watch cost start-up a hundred milliseconds), yet still tells of a
// file made beside the one watched, as a sync engine's conflict copy is.
TEST(MemoFileWatcher, FolderOnlyLeavesTheFolderAboveUnwatched)
{
    struct Case
    {
        const char* name;
        MemoFileWatcher::Reach reach;
        bool aboveWatched;
    };
    for (const Case c : {Case{"folder and above", MemoFileWatcher::Reach::FolderAndAbove, true},
                         Case{"folder only", MemoFileWatcher::Reach::FolderOnly, false}}) {
        SCOPED_TRACE(c.name);
        test::TestFolder dir;
        dir.write("app/memo.ini", "[NUMBER]\r\n2\r\n");
        MemoFileWatcher watcher(nullptr, c.reach);
        int changes = 0;
        QObject::connect(&watcher, &MemoFileWatcher::changed, [&] { ++changes; });
        watcher.watch(QtPath(dir.file("app/memo.ini")), QtPath(dir.file("app")));
        const QStringList watched = watcher.watchedPaths();
        EXPECT_TRUE(watched.contains(QtPath(dir.file("app/memo.ini"))));
        EXPECT_TRUE(watched.contains(QtPath(dir.file("app"))));
        EXPECT_EQ(watched.size(), c.aboveWatched ? 3 : 2) << watched.join(u' ').toStdString();

        dir.write("app/memo (conflicted copy).ini", "[NUMBER]\r\n3\r\n");
        EXPECT_TRUE(QTest::qWaitFor([&] { return changes > 0; }, 10000));
        QTest::qWait(300);
        // Watched anew after the change, still within its reach.
        EXPECT_EQ(watcher.watchedPaths().size(), c.aboveWatched ? 3 : 2);
    }
}

} // namespace
} // namespace patapata
