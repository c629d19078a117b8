// The preview's file watch: it follows saves that never pause and saves by
// rename, and comes back with a data folder that was removed and made again.
#include "gui/MemoFileWatcher.h"
#include "support/TestFolder.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace patapata {
namespace {

QString qpath(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

TEST(MemoFileWatcher, SavesThatNeverPauseAreStillFollowed)
{
    test::TestFolder dir;
    dir.write("memodata/2.txt", "0");
    MemoFileWatcher watcher;
    int changes = 0;
    QObject::connect(&watcher, &MemoFileWatcher::changed, [&] { ++changes; });
    watcher.watch(qpath(dir.file("memodata/2.txt")), qpath(dir.file("memodata")));

    // A save every 20 ms for two seconds: no pause of 100 ms to settle in.
    for (int i = 0; i < 100 && changes == 0; ++i) {
        dir.write("memodata/2.txt", std::to_string(i));
        QTest::qWait(20);
    }
    EXPECT_GT(changes, 0);
}

TEST(MemoFileWatcher, DataFolderRemovedAndMadeAgainIsWatchedAgain)
{
    test::TestFolder dir;
    dir.write("memodata/2.txt", "first");
    MemoFileWatcher watcher;
    int changes = 0;
    QObject::connect(&watcher, &MemoFileWatcher::changed, [&] { ++changes; });
    watcher.watch(qpath(dir.file("memodata/2.txt")), qpath(dir.file("memodata")));

    struct Step
    {
        const char* name;
        bool moveAway; // moved aside instead of removed
    };
    for (const Step step : {Step{"removed", false}, Step{"moved away", true}}) {
        SCOPED_TRACE(step.name);
        if (step.moveAway)
            std::filesystem::rename(dir.file("memodata"), dir.file(std::string("aside")));
        else
            std::filesystem::remove_all(dir.file("memodata"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return changes > 0; }, 10000));
        QTest::qWait(300); // every change of the removal has been told
        changes = 0;

        dir.write("memodata/2.txt", "again");
        ASSERT_TRUE(QTest::qWaitFor([&] { return changes > 0; }, 10000));
        QTest::qWait(300);
        changes = 0;
        // The file in the new folder is followed as the old one was.
        dir.write("memodata/2.txt", "saved");
        EXPECT_TRUE(QTest::qWaitFor([&] { return changes > 0; }, 10000));
        QTest::qWait(300);
        changes = 0;
    }
}

// Watched once: after each save by rename the watch follows the new file by
// itself, so the one who listens need not watch it again.
TEST(MemoFileWatcher, SavesByRenameAndInPlaceAreFollowedFromOneWatch)
{
    test::TestFolder dir;
    dir.write("memodata/2.txt", "0");
    MemoFileWatcher watcher;
    int changes = 0;
    QObject::connect(&watcher, &MemoFileWatcher::changed, [&] { ++changes; });
    watcher.watch(qpath(dir.file("memodata/2.txt")), qpath(dir.file("memodata")));
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        dir.write("memodata/.2.txt.new", "renamed " + std::to_string(i));
        std::filesystem::rename(dir.file("memodata/.2.txt.new"), dir.file("memodata/2.txt"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return changes > 0; }, 10000));
        QTest::qWait(300);
        changes = 0;
        dir.write("memodata/2.txt", "in place " + std::to_string(i));
        ASSERT_TRUE(QTest::qWaitFor([&] { return changes > 0; }, 10000));
        QTest::qWait(300);
        changes = 0;
    }
}

} // namespace
} // namespace patapata
