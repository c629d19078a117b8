// A hand-made log line or caption of megabytes: the window shows its head only.
#include "app/Program.h"
#include "catalogue/texts/ShownText.h"
#include "find/MemoFinder.h"
#include "gui/FindWindow.h"
#include "support/FakePorts.h"
#include "support/TestFolder.h"

#include <QAbstractItemModel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace patapata {
namespace {

// The limit is tried at exactly N characters, at N + 1 and far beyond, for cells, the caption and
// a found row.
TEST(ShownSizes, LongCellsAndCaptionsShowTheirHead)
{
    const test::TestFolder dir;
    const std::size_t N = kShownCharacters;
    std::string hugeTitle;
    // Three Mi characters of two bytes each, 6 MiB in all. As the expected texts have N
    // characters, a cut counted in bytes would show half of them and fail.
    for (int i = 0; i < 3 * 1024 * 1024; ++i)
        hugeTitle += "\x82\xA0"; // あ
    dir.write("memo.ini", "[EDITOR]\r\nvi\r\n[NUMBER]\r\n3\r\n[TITLE]\r\n" + hugeTitle + "\r\n");
    // Line "h" becomes row 0, so the titles of N, N + 1 and very many characters are rows 1, 2 and
    // 3.
    dir.write("memodata/memo.csv", "h\r\n26/12/20\t" + std::string(N, 'a') +
                                       "\t2.txt\r\n26/12/20\t" + std::string(N + 1, 'b') +
                                       "\t3.txt\r\n26/12/20\t" + hugeTitle + "\t4.txt\r\n");

    const QString ellipsis = QString::fromStdString(std::string(kShownEllipsis));
    // Declared outside the block, so that the launcher outlives the program that uses it.
    test::FakeLauncher launcher;
    {
        Program program(dir.path(), launcher);
        program.StartUp();
        MainWindow& window = program.window();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        const QString caption = window.windowTitle();
        EXPECT_EQ(caption, QString(static_cast<qsizetype>(N), QChar(0x3042)) + ellipsis);

        auto* grid1 = window.findChild<QTableView*>(QStringLiteral("Grid1"));
        ASSERT_TRUE(grid1);
        const QAbstractItemModel* model = grid1->model();
        ASSERT_EQ(model->rowCount(), 4);
        // Exactly N characters fit and get no ellipsis; one more, in the next row, is cut back to
        // N and gets it.
        EXPECT_EQ(model->index(1, 1).data().toString(),
                  QString(static_cast<qsizetype>(N), QLatin1Char('a')));
        EXPECT_EQ(model->index(2, 1).data().toString(),
                  QString(static_cast<qsizetype>(N), QLatin1Char('b')) + ellipsis);
        EXPECT_EQ(model->index(3, 1).data().toString(),
                  QString(static_cast<qsizetype>(N), QChar(0x3042)) + ellipsis);
        // The cut is made per cell, so the file name behind the huge title still shows.
        EXPECT_EQ(model->index(3, 2).data().toString(), QStringLiteral("4.txt"));
        // The grid keeps the bytes whole for the commands.
        EXPECT_EQ(program.grid().cell(3, 1), hugeTitle);

        // The caption the settings dialog sets is cut the same way.
        window.setCaption(std::string(N + 10, 'c'));
        EXPECT_EQ(window.windowTitle(),
                  QString(static_cast<qsizetype>(N), QLatin1Char('c')) + ellipsis);
        QTest::qWait(50); // painted with the long rows in view

        // A found row shows its head too.
        window.Find_Click();
        FindWindow* find = window.findWindow();
        ASSERT_NE(find, nullptr);
        find->findChild<QLineEdit*>(QStringLiteral("FindText"))->setText(QStringLiteral("あ"));
        // The search has to finish first, and the window's events have to run after it, before the
        // results table can be read.
        find->finder().waitIdle();
        QCoreApplication::processEvents();
        const QAbstractItemModel* found =
            find->findChild<QTableView*>(QStringLiteral("FindResults"))->model();
        // Only the huge title contains the character searched for; the other rows hold just ASCII.
        ASSERT_EQ(found->rowCount(), 1);
        EXPECT_EQ(found->index(0, 1).data().toString(),
                  QString(static_cast<qsizetype>(N), QChar(0x3042)) + ellipsis);
        QTest::qWait(50);
    }
}

} // namespace
} // namespace patapata
