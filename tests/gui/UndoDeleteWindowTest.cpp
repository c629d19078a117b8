// 削除を元に戻す in MAIN: Ctrl+Z and the list's context menu take back a delete
// from the run's private trash; the title box keeps Ctrl+Z for its typing.
#include "app/Program.h"

#include "store/MemoStore.h"
#include "support/BoxAnswerer.h"
#include "support/FakePorts.h"
#include "support/TestFolder.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace patapata {
namespace {

using test::BoxAnswerer;
using test::Cp932;
namespace fs = std::filesystem;

class UndoDeleteWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_log = MemoStore::LogHeaderBytes() + "\r\n" + Cp932("26/12/01\t一つ目\t2.txt\r\n") +
                Cp932("26/12/02\t二つ目\t3.txt\r\n") + Cp932("26/12/03\t三つ目\t4.txt\r\n");
        m_dir.write("memo.ini", "[EDITOR]\r\nvi\r\n[NUMBER]\r\n4\r\n[TITLE]\r\nT\r\n");
        m_dir.makeFolder("memodata");
        m_dir.write("memodata/memo.csv", m_log);
        m_dir.write("memodata/2.txt", "first\r\n");
        m_dir.write("memodata/3.txt", "second\r\n");
        m_dir.write("memodata/4.txt", "third\r\n");
        m_program = std::make_unique<Program>(m_dir.path(), m_launcher);
        BoxAnswerer answerer(QMessageBox::Ok);
        m_program->StartUp();
        window().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
        // Active, so that its keys reach it.
        window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    }

    MainWindow& window() { return m_program->window(); }
    template <typename T> T* control(const char* name)
    {
        T* widget = window().findChild<T*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // The .trashinfo files of the run's home trash.
    int trashInfos() const
    {
        const fs::path info = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash" / "info";
        int n = 0;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(info, ec)) {
            if (entry.path().extension() == ".trashinfo" &&
                entry.path().filename().string().rfind("3.txt", 0) == 0)
                ++n;
        }
        return n;
    }

    test::TestFolder m_dir;
    test::FakeLauncher m_launcher;
    std::unique_ptr<Program> m_program;
    std::string m_log;
};

TEST_F(UndoDeleteWindowTest, CtrlZAndTheContextMenuTakeBackADelete)
{
    auto* grid = control<QTableView>("Grid1");
    QAction* undo = window().findChild<QAction*>(QStringLiteral("Undo"));
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(undo->text(), QString::fromUtf8("削除を元に戻す"));
    EXPECT_EQ(undo->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(grid->contextMenuPolicy(), Qt::ActionsContextMenu);
    EXPECT_TRUE(grid->actions().contains(undo));
    EXPECT_FALSE(undo->isEnabled());
    const int infosBefore = trashInfos();

    grid->selectRow(2);
    {
        BoxAnswerer answerer(QMessageBox::Ok);
        QTest::mouseClick(control<QPushButton>("Command7"), Qt::LeftButton);
    }
    ASSERT_FALSE(m_dir.exists("memodata/3.txt"));
    EXPECT_EQ(trashInfos(), infosBefore + 1);
    EXPECT_EQ(grid->model()->rowCount(), 3);
    EXPECT_TRUE(undo->isEnabled());

    // In the title box Ctrl+Z takes back typing, not the delete.
    auto* title = control<QLineEdit>("Text1");
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    title->setFocus();
    QTest::keyClicks(title, QStringLiteral("abc"));
    QTest::keyClick(title, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(title->text(), QString());
    EXPECT_FALSE(m_dir.exists("memodata/3.txt"));

    // MAIN active again after the question's box, as after a click on it.
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(m_dir.read("memodata/3.txt"), "second\r\n");
    EXPECT_EQ(m_dir.read("memodata/memo.csv"), m_log);
    EXPECT_EQ(grid->model()->rowCount(), 4);
    // The row that came back is the one selected, in the view too.
    const QModelIndexList rows = grid->selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.front().row(), 2);
    EXPECT_EQ(window().previewText(), "second");
    // No ghost of it left in the file manager's trash.
    EXPECT_EQ(trashInfos(), infosBefore);
    EXPECT_FALSE(undo->isEnabled());

    // The context menu's entry runs the same command, on a row the user clicks.
    {
        const QRect rect = grid->visualRect(grid->model()->index(1, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    }
    {
        BoxAnswerer answerer(QMessageBox::Ok);
        QTest::mouseClick(control<QPushButton>("Command7"), Qt::LeftButton);
    }
    ASSERT_FALSE(m_dir.exists("memodata/2.txt"));
    ASSERT_TRUE(undo->isEnabled());
    undo->trigger();
    EXPECT_EQ(m_dir.read("memodata/2.txt"), "first\r\n");
    EXPECT_EQ(m_dir.read("memodata/memo.csv"), m_log);
}

// The trash emptied between the delete and Ctrl+Z: the message, the rows shown
// as the delete left them (the whole list, as its text went to the log), and
// the preview, which the delete left on the memo it deleted, no longer on it.
TEST_F(UndoDeleteWindowTest, AFailedCtrlZLeavesTheRowsShownAndClearsThePreview)
{
    auto* grid = control<QTableView>("Grid1");
    QAction* undo = window().findChild<QAction*>(QStringLiteral("Undo"));
    ASSERT_NE(undo, nullptr);
    grid->selectRow(2);
    ASSERT_EQ(window().previewText(), "second");
    {
        BoxAnswerer answerer(QMessageBox::Ok);
        QTest::mouseClick(control<QPushButton>("Command7"), Qt::LeftButton);
    }
    ASSERT_FALSE(m_dir.exists("memodata/3.txt"));
    const QModelIndexList before = grid->selectionModel()->selectedRows();
    // Emptied from the trash, as a file manager does.
    const fs::path files = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash" / "files";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(files, ec))
        if (entry.path().filename().string().rfind("3.txt", 0) == 0)
            fs::remove(entry.path());
    {
        BoxAnswerer answerer(QMessageBox::Ok);
        undo->trigger();
        EXPECT_EQ(answerer.last().text,
                  QString::fromUtf8("3.txt はごみ箱にもうないので、元に戻せませんでした。"));
    }
    EXPECT_EQ(grid->model()->rowCount(), 3);
    EXPECT_EQ(grid->selectionModel()->selectedRows(), before);
    EXPECT_EQ(window().previewText(), "");
}

} // namespace
} // namespace patapata
