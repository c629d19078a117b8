/*
 * Drives the real main window with simulated clicks, keys and menu actions, and checks what the
 * user would see. A test fills a temporary folder, has the fixture build a Program on it and run
 * its start-up, then acts on widgets looked up by name. Results are read from three sides: the
 * widgets, the program's own grid and catalogue, and the fake launcher, which records editor
 * starts. Message boxes are modal, so a BoxAnswerer has to be in place before the action that
 * raises one. The folder's contents must be written before start-up, since that is when they are
 * read.
 */
#include "app/Program.h"

#include "store/MemoStore.h"
#include "store/text/TextCodec.h"
#include "support/BoxAnswerer.h"
#include "support/FakePorts.h"
#include "support/TestFolder.h"
#include "support/Widgets.h"

#include <QAction>
#include <QApplication>
#include <QFontInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRawFont>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>

namespace patapata {
namespace {

using test::qs;

using test::BoxAnswerer;
using test::Cp932;
using test::SeenBox;

// GoogleTest builds a new fixture for each test, so the folder, the launcher's record and the
// window never carry over from one test to the next.
class MainWindowTest : public ::testing::Test
{
protected:
    // A program folder with settings, a log of the header and three entries,
    // and their memo files.
    void writeCatalogue()
    {
        // The settings and the log are written in code page 932 with CRLF. The line under [EDITOR]
        // comes back as the launched command, and the one under [TITLE] as the window title.
        m_dir.write("memo.ini",
                    Cp932("[EDITOR]\r\nmyeditor -n\r\n[NUMBER]\r\n4\r\n[TITLE]\r\nテスト帳\r\n"));
        m_dir.makeFolder("memodata");
        // Log lines hold date, title and file name, parted by tabs. The header takes grid row 0,
        // so row n stands for file n+1: row 1 is 2.txt and row 3 is 4.txt.
        m_dir.write("memodata/memo.csv", MemoStore::LogHeaderBytes() + "\r\n" +
                                             Cp932("26/12/01\t一つ目\t2.txt\r\n") +
                                             Cp932("26/12/02\t二つ目\t3.txt\r\n") +
                                             Cp932("26/12/03\t三つ目\t4.txt\r\n"));
        // The memo files differ on purpose in their line ends: 2.txt and 4.txt use LF, 3.txt uses
        // CRLF and holds its first line as UTF-8 bytes. The preview must give CRLF for both kinds.
        m_dir.write("memodata/2.txt", "first memo\nline two\n");
        m_dir.write("memodata/3.txt", "\xe4\xba\x8c\xe3\x81\xa4\xe7\x9b\xae\r\nsecond\r\n");
        m_dir.write("memodata/4.txt", "third\n");
    }

    // Builds MAIN on the folder, runs its start-up, answering any message box
    // with OK, and shows it.
    MainWindow& start(std::vector<SeenBox>* startUpBoxes = nullptr)
    {
        m_program = std::make_unique<Program>(m_dir.path(), m_launcher);
        m_window = &m_program->window();
        {
            // The answerer lives in a block of its own, so it is gone before the window is shown
            // and a test can set up another with a different answer. What it saw is copied out
            // before it goes.
            BoxAnswerer answerer(QMessageBox::Ok);
            m_program->StartUp();
            if (startUpBoxes)
                *startUpBoxes = answerer.seen();
        }
        m_window->show();
        // Waits until the window is really on screen, because geometry and mouse positions are
        // used right after. EXPECT is used since ASSERT cannot stand in a function that returns a
        // value.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window));
        return *m_window;
    }

    template <typename T> T* control(const char* name) const
    {
        return test::control<T>(m_window, name);
    }

    // Clicks the middle of the row's title cell. visualRect answers in viewport coordinates, so
    // the event goes to the viewport and not to the grid itself. A row scrolled out of sight fails
    // the ASSERT, which leaves this helper but not the calling test.
    void clickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        auto* grid = control<QTableView>("Grid1");
        const QRect rect = grid->visualRect(grid->model()->index(row, 1));
        ASSERT_TRUE(grid->viewport()->rect().contains(rect.center())) << row;
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, modifiers, rect.center());
    }

    // The window's own text, with CRLF between lines, whereas Text2 gives the same text back with
    // LF.
    std::string preview() const { return m_window->previewText(); }

    test::TestFolder m_dir;
    test::FakeLauncher m_launcher;
    // Declared after the folder and the launcher, so it is destroyed before them; the program was
    // given the launcher and works in that folder.
    std::unique_ptr<Program> m_program;
    // Not owned: it points at the window of m_program and is null until start() has run.
    MainWindow* m_window = nullptr;
};

TEST_F(MainWindowTest, HasItsControlsCaptionsFontsAndFocusOrder)
{
    MainWindow& w = start();
    EXPECT_EQ(w.objectName(), QStringLiteral("MAIN"));
    EXPECT_EQ(w.windowTitle(), qs("ぱたぱたノート"));
    EXPECT_FALSE(w.windowIcon().isNull());
    EXPECT_FALSE(w.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));

    static const struct
    {
        const char* name;
        const char* caption;
        bool mincho;
    } buttons[] = {
        {"Command1", "新規ﾒﾓ作成", true},  {"Command6", "ﾀｲﾄﾙ設定", true},
        {"Command5", "新規ﾒﾓ格納", false}, {"Command2", "ﾒﾓ再編集", true},
        {"Command7", "ﾒﾓ削除", true},      {"Command8", "終了", true},
    };
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.name);
        auto* button = control<QPushButton>(b.name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), qs(b.caption));
        // Comparing the two truth values checks both directions: Command5 must not have the Mincho
        // face, and the other five must.
        EXPECT_EQ(button->font().family() == qs("ＭＳ 明朝"), b.mincho);
        if (b.mincho) {
            EXPECT_EQ(button->font().pointSize(), 9);
        }
    }
    for (const char* name : {"Text1", "Grid1"}) {
        SCOPED_TRACE(name);
        QWidget* widget = control<QWidget>(name);
        EXPECT_EQ(widget->font().family(), qs("ＭＳ 明朝"));
        EXPECT_EQ(widget->font().pointSize(), 9);
    }
    EXPECT_NE(control<QPlainTextEdit>("Text2")->font().family(), qs("ＭＳ 明朝"));
    const QPalette text1 = control<QLineEdit>("Text1")->palette();
    EXPECT_EQ(text1.color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(text1.color(QPalette::Text), QColor(Qt::black));

    // The menu bar holds the entries as actions of its own, in order.
    const QList<QAction*> menu = w.menuBar()->actions();
    ASSERT_EQ(menu.size(), 4);
    EXPECT_EQ(menu[0]->objectName(), QStringLiteral("set"));
    EXPECT_EQ(menu[0]->text(), qs("設定"));
    EXPECT_EQ(menu[1]->objectName(), QStringLiteral("About"));
    EXPECT_EQ(menu[1]->text(), qs("About"));
    EXPECT_EQ(menu[2]->objectName(), QStringLiteral("Find"));
    EXPECT_EQ(menu[2]->text(), qs("ﾒﾓ検索"));
    EXPECT_EQ(menu[3]->objectName(), QStringLiteral("Check"));
    EXPECT_EQ(menu[3]->text(), qs("ﾒﾓ点検"));
    EXPECT_EQ(menu[0]->menu(), nullptr);

    // Focus order: walk the focus chain and keep our named controls.
    QStringList order;
    for (const char* name : {"Command1", "Command6", "Text1", "Command5", "Grid1", "Command2",
                             "Command7", "Command8", "Text2"})
        order << QLatin1String(name);
    QStringList chain;
    // The focus chain is a ring that also runs through unnamed and inner widgets. The walk goes
    // once round from Command1, keeps the nine known names at their first appearance, and ends on
    // coming back to the start.
    QWidget* first = control<QWidget>("Command1");
    QWidget* widget = first;
    do {
        if (order.contains(widget->objectName()) && !chain.contains(widget->objectName()))
            chain << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != first);
    EXPECT_EQ(chain, order);
}

TEST_F(MainWindowTest, IconIsTheProgramsIconPicture)
{
    MainWindow& w = start();
    const QImage picture(QStringLiteral(":/icon32.png"));
    // A picture missing from the resources would load as a null image of size 0 by 0, so the size
    // check stops the test before the comparison.
    ASSERT_EQ(picture.size(), QSize(32, 32));
    // Both through a pixmap, as the window holds its icon.
    const QImage expected = QPixmap::fromImage(picture).toImage();
    EXPECT_EQ(w.windowIcon().pixmap(32, 32).toImage(), expected);
}

TEST(MainWindowFontTest, DefaultFontIsAnInstalledJapaneseGothicFace)
{
    const QFont font = MainWindow::gothicFont();
    // Found under its own name, so Japanese text needs no fallback face.
    EXPECT_EQ(QFontInfo(font).family(), font.family());
    EXPECT_EQ(font.pointSize(), 9);
    // A raw font is one physical face without fallback, so supportsCharacter tells what this face
    // itself can draw.
    const QRawFont face = QRawFont::fromFont(font);
    for (char32_t c : std::u32string_view(U"新規ﾒﾓ格納設定About"))
        EXPECT_TRUE(face.supportsCharacter(c)) << static_cast<unsigned>(c);
}

TEST_F(MainWindowTest, PlacesEveryControlAsDesignedAndWhollyInside)
{
    MainWindow& w = start();
    const double dpiX = w.logicalDpiX();
    const double dpiY = w.logicalDpiY();
    // Twips are 1440 to the inch. At 96 dpi a button of 1095 by 375 becomes 73 by 25 pixels, and a
    // height of 372 gives 24.8, rounded to 25.
    auto px = [](int twips, double dpi) {
        return static_cast<int>(std::lround(twips * dpi / 1440));
    };
    static const struct
    {
        const char* name;
        int left, top, width, height;
    } places[] = {
        {"Command1", 120, 0, 1095, 375},  {"Command6", 1200, 0, 1095, 375},
        {"Command5", 2280, 0, 1095, 375}, {"Command2", 3600, 0, 1095, 375},
        {"Command7", 4680, 0, 1095, 375}, {"Command8", 5760, 0, 1215, 375},
        {"Text1", 120, 360, 6852, 372},   {"Grid1", 120, 720, 6864, 3132},
        {"Text2", 120, 3840, 6852, 1452},
    };
    QWidget* client = w.centralWidget();
    auto* grid = control<QTableView>("Grid1");
    // The start-up lays the list out 7000 twips wide, inside its frame.
    const int gridWidth = px(7000, dpiX) + 2 * grid->frameWidth();
    // QRect::bottom() is the last row inside the rectangle, hence the 1 added to get the first
    // free row under the menu bar.
    EXPECT_GE(client->y(), w.menuBar()->geometry().bottom() + 1);
    for (const auto& p : places) {
        SCOPED_TRACE(p.name);
        QWidget* widget = control<QWidget>(p.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->parentWidget(), client);
        // For the grid the table's width of 6864 is passed over in favour of the start-up width;
        // its position and height are still taken from the table.
        const int width = widget == grid ? gridWidth : px(p.width, dpiX);
        EXPECT_EQ(widget->geometry(),
                  QRect(px(p.left, dpiX), px(p.top, dpiY), width, px(p.height, dpiY)));
        // Checked twice, in the client area's coordinates and then moved into the window's, so a
        // client area that itself sticks out of the window is noticed too.
        EXPECT_TRUE(client->rect().contains(widget->geometry()))
            << client->width() << "x" << client->height();
        EXPECT_TRUE(w.rect().contains(widget->geometry().translated(client->pos())));
        EXPECT_TRUE(widget->isVisible());
    }
    // Wide enough for the list, tall enough for Text2.
    EXPECT_EQ(w.width(), px(120, dpiX) + gridWidth);
    EXPECT_EQ(client->height(), px(3840, dpiY) + px(1452, dpiY));
    EXPECT_EQ(w.pos(), QPoint(px(48, dpiX), px(504, dpiY)));

    EXPECT_FALSE(grid->horizontalHeader()->isVisible());
    EXPECT_FALSE(grid->verticalHeader()->isVisible());
    // At 96 dpi the columns come to 67, 333 and 67 pixels, together 467, which is just what 7000
    // twips round to. The frame is added outside that width, so the columns fill the viewport
    // exactly.
    EXPECT_EQ(grid->columnWidth(0), px(1000, dpiX));
    EXPECT_EQ(grid->columnWidth(1), px(5000, dpiX));
    EXPECT_EQ(grid->columnWidth(2), px(1000, dpiX));
    // Every column shows whole: no horizontal scrolling.
    EXPECT_LE(grid->columnWidth(0) + grid->columnWidth(1) + grid->columnWidth(2),
              grid->viewport()->width());
    EXPECT_GE(grid->rowHeight(0), QFontMetrics(grid->font()).height());
}

TEST_F(MainWindowTest, FirstStartInAnEmptyFolderShowsTheHeaderRowOnly)
{
    std::vector<SeenBox> boxes;
    MainWindow& w = start(&boxes);
    EXPECT_EQ(boxes.size(), 0u);
    EXPECT_EQ(w.windowTitle(), qs("ぱたぱたノート"));
    EXPECT_TRUE(m_dir.exists("memo.ini"));
    auto* grid = control<QTableView>("Grid1");
    // The column titles are row 0 of the model, not a header view, so an empty list still counts
    // one row.
    ASSERT_EQ(grid->model()->rowCount(), 1);
    EXPECT_EQ(grid->model()->index(0, 0).data().toString(), qs("作成日"));
    EXPECT_EQ(grid->model()->index(0, 1).data().toString(), qs("タイトル"));
    EXPECT_EQ(grid->model()->index(0, 2).data().toString(), qs("フアイル名"));
    EXPECT_FALSE(grid->selectionModel()->hasSelection()); // the program selects nothing
    EXPECT_TRUE(control<QLineEdit>("Text1")->text().isEmpty());
    EXPECT_TRUE(control<QPlainTextEdit>("Text2")->toPlainText().isEmpty());
}

TEST_F(MainWindowTest, MissingLogIsReportedInARealMessageBox)
{
    // The data folder exists but holds no log, which is what brings up the box; with no data
    // folder at all, as in the test before, start-up stays silent.
    m_dir.makeFolder("memodata");
    std::vector<SeenBox> boxes;
    start(&boxes);
    ASSERT_EQ(boxes.size(), 1u);
    const SeenBox& box = boxes[0];
    EXPECT_EQ(box.objectName, qs("MessageBox"));
    EXPECT_EQ(box.text, qs("設定ﾒﾆｭｰでﾛｸﾞﾌｧｲﾙを指定して下さい"));
    EXPECT_EQ(box.title, qs("Memo"));
    EXPECT_TRUE(box.noIcon);
    EXPECT_EQ(control<QTableView>("Grid1")->model()->rowCount(), 2);
}

TEST_F(MainWindowTest, SelectingRowsWithMouseAndKeysDrivesThePreview)
{
    writeCatalogue();
    MainWindow& w = start();
    EXPECT_EQ(w.windowTitle(), qs("テスト帳"));
    auto* grid = control<QTableView>("Grid1");
    ASSERT_EQ(grid->model()->rowCount(), 4);
    EXPECT_EQ(grid->model()->index(2, 1).data().toString(), qs("二つ目"));

    clickRow(1);
    // The file ends in a line break and uses LF; the preview has CRLF between the lines and drops
    // the last break.
    EXPECT_EQ(preview(), "first memo\r\nline two");
    EXPECT_EQ(control<QPlainTextEdit>("Text2")->toPlainText(), qs("first memo\nline two"));
    EXPECT_EQ(m_program->grid().SelStartRow(), 1);
    EXPECT_EQ(m_program->grid().SelEndRow(), 1);

    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(preview(), "二つ目\r\nsecond");

    // A block of rows: the grid takes it, the preview keeps what it showed.
    clickRow(3, Qt::ShiftModifier);
    EXPECT_EQ(m_program->grid().SelStartRow(), 2);
    EXPECT_EQ(m_program->grid().SelEndRow(), 3);
    EXPECT_EQ(preview(), "二つ目\r\nsecond");
    // The block is 2 to 3 with its anchor at row 2. The first Up shrinks it to row 2 alone, the
    // second extends it past the anchor to 1 to 2, and the start row is still the upper one.
    QTest::keyClick(grid, Qt::Key_Up, Qt::ShiftModifier);
    QTest::keyClick(grid, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(m_program->grid().SelStartRow(), 1);
    EXPECT_EQ(m_program->grid().SelEndRow(), 2);

    clickRow(0); // the header row shows nothing new either
    EXPECT_EQ(m_program->grid().SelStartRow(), 0);
    EXPECT_EQ(preview(), "二つ目\r\nsecond");

    clickRow(3);
    EXPECT_EQ(preview(), "third");

    // A drag from row 1 to row 3 selects the block between.
    QWidget* viewport = grid->viewport();
    auto centre = [grid](int row) {
        return grid->visualRect(grid->model()->index(row, 1)).center();
    };
    // The move passes through row 2 with the button held, so the view gets a drag in steps and not
    // one jump.
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, centre(1));
    QTest::mouseMove(viewport, centre(2));
    QTest::mouseMove(viewport, centre(3));
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, centre(3));
    EXPECT_EQ(m_program->grid().SelStartRow(), 1);
    EXPECT_EQ(m_program->grid().SelEndRow(), 3);

    // A click below the last row leaves the block the commands act on, and the
    // view keeps showing it.
    clickRow(2);
    // The point lies two pixels above the viewport's lower edge, in the space the four rows leave
    // free.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier,
                      QPoint(centre(3).x(), viewport->height() - 2));
    EXPECT_EQ(m_program->grid().SelStartRow(), 2);
    EXPECT_EQ(m_program->grid().SelEndRow(), 2);
    const QModelIndexList shown = grid->selectionModel()->selectedRows();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first().row(), 2);
}

TEST_F(MainWindowTest, SelectionSetByCodeShowsWithoutRefreshingThePreview)
{
    writeCatalogue();
    MainWindow& w = start();
    clickRow(1);
    ASSERT_EQ(preview(), "first memo\r\nline two");
    // A marker no memo file contains: any rebuild of the preview would overwrite it.
    w.setPreviewText("kept");

    // Asking for the list text also selects all four rows, header included, in the program's grid.
    // The view must show that selection without treating it as a choice by the user.
    const std::string all = m_program->catalogue().ListText();
    EXPECT_EQ(std::count(all.begin(), all.end(), '\r'), 3);
    auto* grid = control<QTableView>("Grid1");
    EXPECT_EQ(grid->selectionModel()->selectedRows().size(), 4);
    EXPECT_EQ(preview(), "kept");

    clickRow(3); // the user's next choice is taken as before
    EXPECT_EQ(m_program->grid().SelStartRow(), 3);
    EXPECT_EQ(m_program->grid().SelEndRow(), 3);
    EXPECT_EQ(preview(), "third");
}

TEST_F(MainWindowTest, EditorButtonsStartTheEditorAndFillTheTitle)
{
    writeCatalogue();
    start();
    QTest::mouseClick(control<QPushButton>("Command1"), Qt::LeftButton);
    ASSERT_EQ(m_launcher.launches.size(), 1u);
    EXPECT_EQ(m_launcher.launches[0].command, "myeditor -n");
    EXPECT_EQ(m_launcher.launches[0].path, m_dir.file("memowork.txt"));
    EXPECT_TRUE(m_dir.exists("memowork.txt"));

    // The test plays the editor's part by writing the work file itself; Command6 then takes its
    // first line as the title.
    m_dir.write("memowork.txt", "今日の題\nbody\n");
    QTest::mouseClick(control<QPushButton>("Command6"), Qt::LeftButton);
    EXPECT_EQ(control<QLineEdit>("Text1")->text(), qs("今日の題"));
    EXPECT_EQ(m_window->titleText(), "今日の題");

    clickRow(2);
    QTest::mouseClick(control<QPushButton>("Command2"), Qt::LeftButton);
    ASSERT_EQ(m_launcher.launches.size(), 2u);
    EXPECT_EQ(m_launcher.launches[1].path, m_dir.file("memodata/3.txt"));
}

// A held key sends repeats after its first press: the keys that start the
// editor start it once.
TEST_F(MainWindowTest, HeldKeysStartTheEditorOnce)
{
    writeCatalogue();
    start();
    // Enter on a button goes to the window in front.
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window));
    struct Case
    {
        const char* what;
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* focus;
    };
    // The keys are sent straight to the named widget, so the table covers the shortcut from the
    // title field, both Enter keys in the list, and Enter on two buttons.
    const Case cases[] = {
        {"Ctrl+N", Qt::Key_N, Qt::ControlModifier, "Text1"},
        {"Enter in the list", Qt::Key_Return, Qt::NoModifier, "Grid1"},
        {"Enter of the keypad in the list", Qt::Key_Enter, Qt::KeypadModifier, "Grid1"},
        {"Enter on 新規ﾒﾓ作成", Qt::Key_Return, Qt::NoModifier, "Command1"},
        {"Enter on ﾒﾓ再編集", Qt::Key_Return, Qt::NoModifier, "Command2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Gives the re-edit cases a single entry to work on. It comes before setFocus because a
        // click on the list can take the focus itself.
        clickRow(1);
        auto* focus = control<QWidget>(c.focus);
        focus->setFocus();
        // The launcher's record grows over the whole loop, so each case is measured against its
        // own starting count.
        const std::size_t before = m_launcher.launches.size();
        // simulateEvent is used because it can set the auto-repeat flag. The widget gets one true
        // press, five repeats and one release, and just one launch may follow.
        QTest::simulateEvent(focus, true, c.key, c.modifiers, QString(), false);
        for (int i = 0; i < 5; ++i)
            QTest::simulateEvent(focus, true, c.key, c.modifiers, QString(), true);
        QTest::simulateEvent(focus, false, c.key, c.modifiers, QString(), false);
        EXPECT_EQ(m_launcher.launches.size(), before + 1);
    }
}

TEST_F(MainWindowTest, ReEditRefusalsAreShownInRealMessageBoxes)
{
    writeCatalogue();
    start();
    static const struct
    {
        int first, last;
        const char* text;
    } cases[] = {
        {1, 2, "選択できるのは１行のみです"},
        {0, 0, "先頭行は選択できせん"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        clickRow(c.first);
        if (c.last != c.first)
            clickRow(c.last, Qt::ShiftModifier);
        // Set up after the rows are chosen and before the click, which does not return until the
        // box is answered.
        BoxAnswerer answerer(QMessageBox::Ok);
        QTest::mouseClick(control<QPushButton>("Command2"), Qt::LeftButton);
        EXPECT_EQ(answerer.seen().size(), 1u);
        EXPECT_EQ(answerer.last().objectName, qs("MessageBox"));
        EXPECT_EQ(answerer.last().text, qs(c.text));
        EXPECT_EQ(answerer.last().title, qs("Mailer"));
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    // Both refusals must come before the launcher is called, so it has recorded nothing.
    EXPECT_TRUE(m_launcher.launches.empty());

    clickRow(1);
    // Row 1 alone is a valid choice, so the box that follows comes from the failed launch and not
    // from a refusal.
    m_launcher.succeed = false;
    BoxAnswerer answerer(QMessageBox::Ok);
    QTest::mouseClick(control<QPushButton>("Command2"), Qt::LeftButton);
    EXPECT_EQ(answerer.last().objectName, qs("MessageBox"));
    EXPECT_EQ(answerer.last().text, qs("エディタまたはファイルが開きません"));
}

TEST_F(MainWindowTest, QuestionsDefaultToOkAndCountCancelAsNo)
{
    start();
    // Ok must give true and Cancel false, while the default button stays Ok in both rounds.
    for (const auto answer : {QMessageBox::Ok, QMessageBox::Cancel}) {
        BoxAnswerer answerer(answer);
        const bool ok = m_window->askOkCancel("削除しますか", "memo管理");
        EXPECT_EQ(ok, answer == QMessageBox::Ok);
        EXPECT_EQ(answerer.last().objectName, qs("MessageBox"));
        EXPECT_EQ(answerer.last().text, qs("削除しますか"));
        EXPECT_EQ(answerer.last().title, qs("memo管理"));
        EXPECT_TRUE(answerer.last().okIsDefault);
        EXPECT_TRUE(answerer.last().noIcon);
    }
}

TEST_F(MainWindowTest, ExitClosesEveryWindow)
{
    start();
    QAction* set = m_window->findChild<QAction*>(QStringLiteral("set"));
    QAction* about = m_window->findChild<QAction*>(QStringLiteral("About"));
    ASSERT_NE(set, nullptr);
    ASSERT_NE(about, nullptr);
    // Triggering an entry returns with its window still open, so the settings and About windows
    // exist side by side when the exit button is clicked.
    set->trigger();
    about->trigger();
    EXPECT_NE(m_window->dialogs().settingsDialog(), nullptr);
    EXPECT_NE(m_window->dialogs().aboutWindow(), nullptr);

    QTest::mouseClick(control<QPushButton>("Command8"), Qt::LeftButton);
    // Lets events still queued by the exit be handled before visibility is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_window->isVisible());
    // Hidden top-level widgets may still exist and are listed too, so the check is that none is
    // visible, not that none is left.
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(top->isVisible()) << top->objectName().toStdString();
}

} // namespace
} // namespace patapata
