// The store command's copy runs on a thread of its own: MAIN keeps painting
// and takes no command until the store is done.
#include "catalogue/commands/Catalogue.h"
#include "catalogue/commands/SettingsCommands.h"
#include "catalogue/grid/MemoGrid.h"
#include "gui/MainWindow.h"
#include "store/MemoStore.h"
#include "support/BoxAnswerer.h"
#include "support/Bytes.h"
#include "support/FakePorts.h"
#include "support/FaultyFileSystem.h"
#include "support/TestFolder.h"

#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace patapata {
namespace {

using test::Cp932;

TEST(StoreAside, CopyRunsOnAThreadWhileTheWindowPaintsAndTakesNoCommand)
{
    test::TestFolder dir;
    dir.write("memo.ini", "[EDITOR]\r\nvi\r\n[NUMBER]\r\n1\r\n[TITLE]\r\nT\r\n");
    dir.makeFolder("memodata");
    dir.write("memodata/memo.csv", MemoStore::LogHeaderBytes() + "\r\n");
    const std::string memo(4 * 1024 * 1024, 'x');
    dir.write("memowork.txt", memo);

    test::FaultyFileSystem fs;
    MemoStore store(dir.path(), NativePathStyle, fs);
    MemoGrid grid;
    SettingsCommands settings(store);
    MainWindow window(grid, settings);
    test::FakeLauncher launcher;
    Catalogue catalogue(store, grid, window, launcher);
    window.setCatalogue(catalogue);
    window.StartUp();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The first write of the copy waits until the window's own thread has run
    // a timer; a store that ran on that thread would wait in vain.
    const std::thread::id windowThread = std::this_thread::get_id();
    std::atomic<bool> copying{false};
    std::atomic<bool> released{false};
    std::atomic<bool> onWindowThread{false};
    fs.failWhen([&](const test::FsCallRecord& call) {
        if (call.kind != test::FsCall::Write || call.path.find("2.txt") == std::string::npos ||
            copying.exchange(true))
            return 0;
        onWindowThread = std::this_thread::get_id() == windowThread;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!released && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
    });
    QWidget other; // stands for the settings dialog or ﾒﾓ点検, open meanwhile
    other.show();
    bool commandsOffMeanwhile = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (!copying || released)
            return;
        commandsOffMeanwhile = true;
        for (const char* name : {"Command1", "Command6", "Command5", "Command2", "Command7"})
            commandsOffMeanwhile &=
                !window.findChild<QPushButton*>(QLatin1String(name))->isEnabled();
        commandsOffMeanwhile &= !window.menuBar()->isEnabled();
        commandsOffMeanwhile &= !other.isEnabled(); // another window of the program waits too
        window.repaint();                           // paints while the store works
        released = true;
    });
    probe.start(5);

    window.findChild<QLineEdit*>(QStringLiteral("Text1"))->setText(QStringLiteral("大きなメモ"));
    {
        test::BoxAnswerer answerer(QMessageBox::Ok);
        window.Command5_Click();
        ASSERT_FALSE(answerer.seen().empty());
        EXPECT_EQ(answerer.seen().front().text, QStringLiteral("2.txtで登録しました。"));
    }
    fs.failNothing();
    EXPECT_TRUE(copying);
    EXPECT_TRUE(released);
    EXPECT_FALSE(onWindowThread);
    EXPECT_TRUE(commandsOffMeanwhile);
    EXPECT_EQ(dir.bytes("memodata/2.txt"), memo);
    EXPECT_EQ(grid.Rows(), 2);
    EXPECT_TRUE(window.findChild<QPushButton*>(QStringLiteral("Command5"))->isEnabled());
    EXPECT_TRUE(window.menuBar()->isEnabled());
    EXPECT_TRUE(other.isEnabled());
}

} // namespace
} // namespace patapata
