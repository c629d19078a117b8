// A hand-made log line or caption of megabytes: the window shows its head only.
#include "app/Program.h"
#include "catalogue/ShownText.h"
#include "support/FakePorts.h"

#include <QAbstractItemModel>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace patapata {
namespace {

namespace fs = std::filesystem;

TEST(ShownSizes, LongCellsAndCaptionsShowTheirHead)
{
    std::string pattern = (fs::temp_directory_path() / "patapata-sizes-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    const std::size_t N = kShownCharacters;
    std::string hugeTitle;
    for (int i = 0; i < 3 * 1024 * 1024; ++i)
        hugeTitle += "\x82\xA0"; // あ
    std::ofstream(folder / "memo.ini", std::ios::binary)
        << "[EDITOR]\r\nvi\r\n[NUMBER]\r\n3\r\n[TITLE]\r\n"
        << hugeTitle << "\r\n";
    fs::create_directories(folder / "memodata");
    std::ofstream(folder / "memodata" / "memo.csv", std::ios::binary)
        << "h\r\n"
        << "26/12/20\t" << std::string(N, 'a') << "\t2.txt\r\n"
        << "26/12/20\t" << std::string(N + 1, 'b') << "\t3.txt\r\n"
        << "26/12/20\t" << hugeTitle << "\t4.txt\r\n";

    const QString ellipsis = QString::fromStdString(std::string(kShownEllipsis));
    test::FakeLauncher launcher;
    {
        Program program(folder.string(), launcher);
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
        EXPECT_EQ(model->index(1, 1).data().toString(),
                  QString(static_cast<qsizetype>(N), QLatin1Char('a')));
        EXPECT_EQ(model->index(2, 1).data().toString(),
                  QString(static_cast<qsizetype>(N), QLatin1Char('b')) + ellipsis);
        EXPECT_EQ(model->index(3, 1).data().toString(),
                  QString(static_cast<qsizetype>(N), QChar(0x3042)) + ellipsis);
        EXPECT_EQ(model->index(3, 2).data().toString(), QStringLiteral("4.txt"));
        // The grid keeps the bytes whole for the commands.
        EXPECT_EQ(program.grid().cell(3, 1), hugeTitle);

        // The caption the settings dialog sets is cut the same way.
        window.setCaption(std::string(N + 10, 'c'));
        EXPECT_EQ(window.windowTitle(),
                  QString(static_cast<qsizetype>(N), QLatin1Char('c')) + ellipsis);
        QTest::qWait(50); // painted with the long rows in view
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
}

} // namespace
} // namespace patapata
