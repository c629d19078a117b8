// MAIN as its window grows, the keys of every window, and the colours under a
// dark palette.
#include "app/Program.h"
#include "app/WindowSize.h"

#include "gui/AboutWindow.h"
#include "gui/CheckWindow.h"
#include "gui/EditorPicker.h"
#include "gui/Form.h"
#include "gui/SettingsDialog.h"
#include "store/MemoStore.h"
#include "support/BoxAnswerer.h"
#include "support/FakePorts.h"
#include "support/TestFolder.h"
#include "support/Widgets.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace patapata {
namespace {

using test::BoxAnswerer;
using test::control;
using test::Cp932;

// The controls of MAIN whose places are recorded. The growth test expects all of them to stay put
// except Grid1 and Text2.
const char* const Controls[] = {"Command1", "Command6", "Command5", "Command2", "Command7",
                                "Command8", "Text1",    "Grid1",    "Text2"};

// Qt derives the remaining roles from the one grey given; the base and the text colours are set by
// hand to be clearly dark and light.
QPalette darkPalette()
{
    QPalette dark(QColor(53, 53, 53));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    return dark;
}

// The application's palette for one test, given back after it.
class PaletteScope
{
public:
    // The member initializer reads the old palette before the body replaces it.
    explicit PaletteScope(const QPalette& palette) : m_saved(QApplication::palette())
    {
        QApplication::setPalette(palette);
    }
    ~PaletteScope() { QApplication::setPalette(m_saved); }
    // A copy would put the saved palette back a second time, at a moment nobody expects.
    PaletteScope(const PaletteScope&) = delete;
    PaletteScope& operator=(const PaletteScope&) = delete;

private:
    QPalette m_saved;
};

// Each test builds its program through start(), not in SetUp, since some must first set a palette
// or a kept window size, and some start several times in the same folder.
class WindowFitTest : public ::testing::Test
{
protected:
    // Writes the folder afresh, starts a program on it and returns its shown window. The reference
    // is valid until m_program is reset or replaced. A test that starts again resets m_program
    // first, because make_unique builds the new program before the old one is destroyed.
    MainWindow& start()
    {
        m_dir.write("memo.ini", Cp932("[EDITOR]\r\nvi\r\n[NUMBER]\r\n6\r\n[TITLE]\r\n帳\r\n"));
        // On a second start in one test the folder is already there.
        if (!m_dir.exists("memodata"))
            m_dir.makeFolder("memodata");
        std::string log = MemoStore::LogHeaderBytes() + "\r\n";
        // Memos 2 to 5: for n = 3 the line is 26/12/03, memo and 3.txt, parted by tabs. With the
        // header that makes five lines.
        for (int n = 2; n < 6; ++n) {
            log +=
                Cp932("26/12/0") + std::to_string(n) + "\tmemo\t" + std::to_string(n) + ".txt\r\n";
            m_dir.write("memodata/" + std::to_string(n) + ".txt", "body\r\n");
        }
        m_dir.write("memodata/memo.csv", log);
        m_program = std::make_unique<Program>(m_dir.path(), m_launcher);
        {
            // Answers a box that StartUp may open, which would otherwise wait for a user; it is
            // gone before the window is shown.
            BoxAnswerer answerer(QMessageBox::Ok);
            m_program->StartUp();
        }
        MainWindow& w = m_program->window();
        w.show();
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return a window.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
        return w;
    }

    // Geometry is relative to the parent widget, so moving the window changes nothing here. A map
    // lets a test compare the whole layout in one step.
    std::map<std::string, QRect> places(const MainWindow& w) const
    {
        std::map<std::string, QRect> seen;
        for (const char* name : Controls)
            seen[name] = control<QWidget>(&w, name)->geometry();
        return seen;
    }

    // Shows the window in front and waits until it takes keys.
    static void activate(QWidget* window)
    {
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    }

    // Members are destroyed in reverse order: the program goes first, while its launcher and its
    // folder still exist.
    test::TestFolder m_dir;
    test::FakeLauncher m_launcher;
    std::unique_ptr<Program> m_program;
};

TEST_F(WindowFitTest, TheListAndThePreviewGrowWithTheWindowAndNothingElseMoves)
{
    MainWindow& w = start();
    const QSize opening = w.size();
    const auto designed = places(w);
    const QRect grid = designed.at("Grid1");
    const QRect preview = designed.at("Text2");
    // Extra pixels over the opening size, not over the case before. The last case thus checks that
    // growing leaves no trace in the layout.
    const struct
    {
        const char* what;
        int wider, taller;
    } cases[] = {
        {"wider and taller", 700, 400},
        {"wider", 300, 0},
        {"taller", 0, 250},
        {"back at the opening size", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        w.resize(opening + QSize(c.wider, c.taller));
        // Lets the layout follow the new size before the places are read.
        QApplication::processEvents();
        ASSERT_EQ(w.size(), opening + QSize(c.wider, c.taller));
        const auto now = places(w);
        for (const char* name : Controls) {
            // One side is made a std::string because comparing two const char pointers would
            // compare addresses, not names.
            if (name != std::string("Grid1") && name != std::string("Text2")) {
                EXPECT_EQ(now.at(name), designed.at(name)) << name;
            }
        }
        const QRect g = now.at("Grid1");
        const QRect p = now.at("Text2");
        EXPECT_EQ(g.topLeft(), grid.topLeft());
        EXPECT_EQ(g.width(), grid.width() + c.wider);
        EXPECT_EQ(p.left(), preview.left());
        EXPECT_EQ(p.width(), preview.width() + c.wider);
        // Both share the height; the preview stays below the list and ends as far
        // from the bottom as it did.
        EXPECT_GE(g.height(), grid.height());
        EXPECT_GE(p.height(), preview.height());
        // How the two divide the extra height is left open; for 250 pixels more, only their sum
        // must be 250 larger.
        EXPECT_EQ(g.height() + p.height(), grid.height() + preview.height() + c.taller);
        EXPECT_EQ(p.top() - g.bottom(), preview.top() - grid.bottom());
        // The central widget is already taller here, so the extra is taken off to get its old
        // height. With a height of 500 and a bottom of 490, growing by 250 gives 750 - 740 on the
        // left and 750 - 250 - 490 on the right, both 10.
        EXPECT_EQ(w.centralWidget()->height() - p.bottom(),
                  w.centralWidget()->height() - c.taller - preview.bottom());
    }
    // Never smaller than it opens.
    w.resize(300, 200);
    QApplication::processEvents();
    // The request for 300 x 200 has to be held at the opening size, with every control back at its
    // first place.
    EXPECT_EQ(w.size(), opening);
    EXPECT_EQ(places(w), designed);
}

TEST_F(WindowFitTest, TabLeavesTheListBothWays)
{
    MainWindow& w = start();
    activate(&w);
    // The neighbours of the list in the focus order: Command2 after it, Command5 before it.
    const struct
    {
        int key;
        const char* lands;
    } cases[] = {{Qt::Key_Tab, "Command2"}, {Qt::Key_Backtab, "Command5"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lands);
        auto* grid = control<QTableView>(&w, "Grid1");
        grid->setFocus();
        // A cell with others on both sides, so a Tab that only moved within the table would have
        // somewhere to go and the focus check would catch it.
        grid->setCurrentIndex(grid->model()->index(1, 0));
        QTest::keyClick(grid, static_cast<Qt::Key>(c.key));
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QLatin1String(c.lands));
    }
}

TEST_F(WindowFitTest, EnterPressesTheFocusedButtonInEveryWindow)
{
    MainWindow& w = start();
    DialogHost& host = w.dialogs();
    // Each window's opening, and a button in it that Enter must press.
    const struct
    {
        const char* what;
        // A function, so that a window is opened only when its case runs and not while the table
        // is built.
        std::function<QWidget*()> open;
        const char* button;
    } cases[] = {
        {"MAIN", [&]() -> QWidget* { return &w; }, "Command6"},
        {"Form3",
         [&]() -> QWidget* {
             // Must come before the Form5 case, which presses a button of this dialog.
             host.showSettings();
             return host.settingsDialog();
         },
         "Command1"},
        {"Form5",
         [&]() -> QWidget* {
             // Relies on the settings dialog the case before has opened.
             host.settingsDialog()->Command1_Click();
             return host.editorPicker();
         },
         "Command1"},
        {"ﾒﾓ点検",
         [&]() -> QWidget* {
             w.Check_Click();
             return w.checkWindow();
         },
         "CheckClose"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget* window = c.open();
        ASSERT_NE(window, nullptr);
        activate(window);
        auto* button = control<QPushButton>(window, c.button);
        ASSERT_NE(button, nullptr);
        button->setFocus();
        // Set up after the window is open, so only the key press below can count. Exactly one
        // click is wanted: zero means Enter was ignored, two that it was handled twice.
        QSignalSpy pressed(button, &QPushButton::clicked);
        // The pressed button may open a box of its own; without an answer the key click would not
        // return.
        BoxAnswerer answerer(QMessageBox::Ok);
        QTest::keyClick(button, Qt::Key_Return);
        EXPECT_EQ(pressed.count(), 1);
    }
}

// The title box and the list take the desktop's palette; a form's own colours
// keep text that reads on them, under either palette.
TEST_F(WindowFitTest, ControlsFollowADarkPaletteAndFormsKeepReadableText)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // Set before start(), so that the windows are built under it, and put back at the end of
        // each pass.
        PaletteScope scope(dark ? darkPalette() : QApplication::style()->standardPalette());
        const QPalette desktop = QApplication::palette();
        // The program of the pass before is still held by the fixture and has to go before the
        // next is built.
        m_program.reset();
        MainWindow& w = start();
        for (const char* name : {"Text1", "Grid1", "Text2"}) {
            const QPalette shown = control<QWidget>(&w, name)->palette();
            EXPECT_EQ(shown.color(QPalette::Base), desktop.color(QPalette::Base)) << name;
            EXPECT_EQ(shown.color(QPalette::Text), desktop.color(QPalette::Text)) << name;
        }
        DialogHost& host = w.dialogs();
        host.showSettings();
        // Opens the editor picker, which the table below needs.
        host.settingsDialog()->Command1_Click();
        host.showAbout();
        // Each control with the pair of roles it draws with: labels use WindowText on Window,
        // boxes and lists Text on Base.
        const struct
        {
            QWidget* form;
            const char* name;
            QPalette::ColorRole text, background;
        } cases[] = {
            {host.settingsDialog(), "Label1", QPalette::WindowText, QPalette::Window},
            {host.settingsDialog(), "Label2", QPalette::WindowText, QPalette::Window},
            {host.settingsDialog(), "Text1", QPalette::Text, QPalette::Base},
            {host.settingsDialog(), "Text2", QPalette::Text, QPalette::Base},
            {host.editorPicker(), "Dir1", QPalette::Text, QPalette::Base},
            {host.aboutWindow(), "Text1", QPalette::Text, QPalette::Base},
        };
        for (const auto& c : cases) {
            ASSERT_NE(c.form, nullptr);
            SCOPED_TRACE(c.form->objectName().toStdString() + " " + c.name);
            const QPalette shown = control<QWidget>(c.form, c.name)->palette();
            // Measured on the control's own palette, so a form that sets only one colour of a pair
            // and takes the other from a dark desktop fails here.
            EXPECT_GE(ContrastRatio(shown.color(c.text), shown.color(c.background)), 4.5);
        }
        host.closeAll();
    }
}

TEST_F(WindowFitTest, ASizeTheUserGaveIsKeptForTheNextStartWithinTheOpeningSizeAndTheScreen)
{
    // The kept size lives in a file under this folder, which the environment of the run has to
    // name; without it the test stops before it removes or writes anything.
    const std::string stateHome = qEnvironmentVariable("XDG_STATE_HOME").toStdString();
    ASSERT_FALSE(stateHome.empty());
    // The opening size of a window no earlier run kept a size for.
    std::filesystem::remove(WindowSizePath(stateHome));
    const QSize designed = start().clientSize();
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    // The first program has to be gone before the loop writes a size for the next one to read.
    m_program.reset();

    // What is on file before the start, and the size the window should then open with.
    const struct
    {
        const char* what;
        QSize kept;
        QSize opens; // invalid: as designed
    } cases[] = {
        {"larger", designed + QSize(120, 90), designed + QSize(120, 90)},
        {"smaller than designed", QSize(100, 80), QSize()},
        {"wider than the screen", QSize(screen.width() * 3, designed.height()),
         QSize(screen.width(), designed.height())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // On file before start(), since the size is read while the program comes up.
        ASSERT_TRUE(
            WriteWindowSize(FileSystem::Real(), stateHome, {c.kept.width(), c.kept.height()}));
        MainWindow& w = start();
        const QSize opened = w.clientSize();
        if (c.opens.isValid()) {
            // The height must match exactly. The width may fall short by up to 40 pixels for the
            // frame, but only at the screen's edge: on a screen 800 wide, a kept 2400 may open at
            // 760 to 800.
            EXPECT_EQ(opened.height(), c.opens.height());
            // Within the screen less the window's frame.
            EXPECT_LE(opened.width(), c.opens.width());
            EXPECT_GE(opened.width(), std::min(c.kept.width(), screen.width() - 40));
        } else {
            EXPECT_EQ(opened, designed);
        }
        // Only a size the user changed is kept again.
        m_program->KeepWindowSize();
        // Unchanged even where the window opened differently: a kept 100 x 80 stays on file
        // although the window came up as designed.
        EXPECT_EQ(ReadWindowSize(FileSystem::Real(), stateHome),
                  (WindowSize{c.kept.width(), c.kept.height()}));
        // Stands for the user's resize. The client area grows by the same 10 and 20, and it is the
        // client size that goes on file.
        w.resize(w.size() + QSize(10, 20));
        QApplication::processEvents();
        m_program->KeepWindowSize();
        EXPECT_EQ(ReadWindowSize(FileSystem::Real(), stateHome),
                  (WindowSize{opened.width() + 10, opened.height() + 20}));
        m_program.reset();
    }
    // The state folder is not this test's own, so the size is removed for tests that expect the
    // designed one.
    std::filesystem::remove(WindowSizePath(stateHome));
}

} // namespace
} // namespace patapata
