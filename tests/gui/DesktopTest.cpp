// Every window as assistive technology and the keyboard meet it: each focusable
// control has a name, the list's headers read as headers, the dialogs are
// dialogs, and each window is left with a key.
#include "app/Program.h"
#include "gui/AboutWindow.h"
#include "gui/CheckWindow.h"
#include "gui/DialogHost.h"
#include "gui/EditorPicker.h"
#include "gui/FindWindow.h"
#include "gui/MainWindow.h"
#include "gui/SettingsDialog.h"
#include "store/MemoStore.h"

#include "support/BoxAnswerer.h"
#include "support/Bytes.h"
#include "support/FakePorts.h"
#include "support/TestFolder.h"
#include "support/Widgets.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace patapata {
namespace {

using test::Cp932;

using test::control;
using test::qs;

// Reads one accessible string of an object. An object without an accessible interface gives an
// empty string, so the non-empty checks report it as unnamed instead of dereferencing null.
QString accessibleText(QObject* object, QAccessible::Text text)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
    return face ? face->text(text) : QString();
}

// Each test runs the whole Program over a temporary folder holding one memo, with FakeLauncher
// passed in as its launcher. The dialogs are opened through the main window's own DialogHost, and
// keys are sent as events to real, active windows.
class DesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Kept as bytes because the Esc test later compares memo.ini with this exact string to
        // show that nothing was written.
        m_settings = Cp932("[EDITOR]\r\nmyeditor\r\n[NUMBER]\r\n2\r\n[TITLE]\r\nテスト帳\r\n");
        m_dir.write("memo.ini", m_settings);
        m_dir.makeFolder("memodata");
        // One header line and one memo. In the grid the header is row 0, so this memo is row 1,
        // where the header test looks for it.
        m_dir.write("memodata/memo.csv",
                    MemoStore::LogHeaderBytes() + "\r\n" + Cp932("26/12/01\t一つ目\t2.txt\r\n"));
        m_dir.write("memodata/2.txt", "first\n");
        m_program = std::make_unique<Program>(m_dir.path(), m_launcher);
        {
            // The inner scope ends the answerer right after StartUp, so it covers the start alone
            // and not the boxes a test may cause later.
            test::BoxAnswerer answerer(QMessageBox::Ok);
            m_program->StartUp();
        }
        main().show();
        // A fatal failure here makes gtest skip the test body, so no test goes on with a main
        // window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main()));
    }
    void TearDown() override
    {
        // The program goes first, then the deletions it left pending. Naming the DeferredDelete
        // type carries them out now, since no event loop runs between tests to do it.
        m_program.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    MainWindow& main() { return m_program->window(); }
    DialogHost& dialogs() { return main().dialogs(); }

    // Shows a window as the user opens it, active, so that its keys reach it.
    template <typename W> W* opened(W* window)
    {
        // ASSERT cannot be used in a function that returns a value, so a missing window is
        // reported here and handed on as null. The callers stop with their own ASSERT_NE.
        EXPECT_NE(window, nullptr);
        if (!window)
            return nullptr;
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        return window;
    }
    // Opens the dialog through the host and waits until it is active. The result is null if the
    // host has none, so check it before use.
    SettingsDialog* settings()
    {
        dialogs().showSettings();
        return opened(dialogs().settingsDialog());
    }

    test::TestFolder m_dir;
    test::FakeLauncher m_launcher;
    // Declared after the folder and the launcher it is given, so it is destroyed before them even
    // without the reset in TearDown.
    std::unique_ptr<Program> m_program;
    std::string m_settings;
};

TEST_F(DesktopTest, EveryFocusableControlHasANameAndTheDialogsAreDialogs)
{
    // All the windows are opened first and stay open together, so that the table and the loops
    // below can take their pointers from the host and the main window.
    dialogs().showSettings();
    dialogs().showPicker();
    dialogs().showAbout();
    main().findChild<QAction*>(QStringLiteral("Find"))->trigger();
    main().findChild<QAction*>(QStringLiteral("Check"))->trigger();

    // The names of the controls that have no caption of their own.
    struct Named
    {
        QWidget* window;
        const char* control;
        const char* name;
    };
    const Named named[] = {
        {&main(), "Text1", "タイトル"},
        {&main(), "Grid1", "メモ一覧"},
        {&main(), "Text2", "プレビュー"},
        {dialogs().settingsDialog(), "Text1", "エディタ"},
        {dialogs().settingsDialog(), "Text2", "タイトル"},
        {dialogs().editorPicker(), "Dir1", "フォルダ"},
        {dialogs().editorPicker(), "File1", "ファイル"},
        {dialogs().aboutWindow(), "Picture1", "ぱたぱたノートの絵"},
        {dialogs().aboutWindow(), "Text1", "名前と版"},
        {dialogs().aboutWindow(), "Text2", "作者"},
        {dialogs().aboutWindow(), "Text3", "識別子"},
    };
    for (const Named& n : named) {
        SCOPED_TRACE(n.control);
        // The table was filled with whatever the accessors returned, so a window that did not open
        // is caught here, before its control is looked up.
        ASSERT_NE(n.window, nullptr);
        QWidget* widget = control<QWidget>(n.window, n.control);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(accessibleText(widget, QAccessible::Name), qs(n.name));
    }
    // On Linux a drop-down list's name is its current item; what it is for is
    // its description.
    EXPECT_EQ(accessibleText(control<QWidget>(dialogs().editorPicker(), "Drive1"),
                             QAccessible::Description),
              qs("ドライブ"));
    // The main window's boxes need a description as well as a name. Its wording is left free; it
    // just must not be empty.
    for (const char* boxName : {"Text1", "Grid1", "Text2"})
        EXPECT_FALSE(
            accessibleText(control<QWidget>(&main(), boxName), QAccessible::Description).isEmpty())
            << boxName;

    // Every control the keyboard reaches, in every window, is named.
    const std::vector<QWidget*> windows{&main(),
                                        dialogs().settingsDialog(),
                                        dialogs().editorPicker(),
                                        dialogs().aboutWindow(),
                                        main().findWindow(),
                                        main().checkWindow()};
    for (QWidget* window : windows) {
        ASSERT_NE(window, nullptr);
        SCOPED_TRACE(window->objectName().toStdString());
        int focusable = 0;
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            // Keeps the controls that Tab can stop at. isVisibleTo asks whether a control would
            // show with its window, so being covered by another window does not matter. A widget
            // with a focus proxy hands its focus on, and so is not a stop itself.
            if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisibleTo(window) ||
                widget->focusProxy())
                continue;
            ++focusable;
            // Trimmed first, so that a name made of spaces counts as no name.
            EXPECT_FALSE(accessibleText(widget, QAccessible::Name).trimmed().isEmpty())
                << widget->metaObject()->className() << " " << widget->objectName().toStdString();
        }
        // Without this, a window in which the filter matched nothing would pass with no control
        // checked.
        EXPECT_GT(focusable, 0);
    }

    // The dialogs are dialogs, named by their captions.
    for (QWidget* form : {static_cast<QWidget*>(dialogs().settingsDialog()),
                          static_cast<QWidget*>(dialogs().editorPicker()),
                          static_cast<QWidget*>(dialogs().aboutWindow())}) {
        SCOPED_TRACE(form->objectName().toStdString());
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(form);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->role(), QAccessible::Dialog);
        EXPECT_EQ(face->text(QAccessible::Name), form->windowTitle());
    }

    // Each prompt of the settings dialog is tied to its box.
    SettingsDialog* form3 = dialogs().settingsDialog();
    // The buddy link is what ties a label to its field in Qt, for the label's shortcut key and for
    // the accessible relation between the two.
    EXPECT_EQ(control<QLabel>(form3, "Label1")->buddy(), control<QLineEdit>(form3, "Text1"));
    EXPECT_EQ(control<QLabel>(form3, "Label2")->buddy(), control<QLineEdit>(form3, "Text2"));
}

TEST_F(DesktopTest, TheListsColumnHeadersReadAsHeadersAndStayRowZero)
{
    // The header exists twice: as the model's row 0, which is what the list draws, and as the
    // accessible table's column descriptions. The loop holds both to the same three words, so
    // neither can change alone.
    auto* grid = control<QTableView>(&main(), "Grid1");
    const QStringList header{qs("作成日"), qs("タイトル"), qs("フアイル名")};
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(grid);
    ASSERT_NE(face, nullptr);
    QAccessibleTableInterface* table = face->tableInterface();
    ASSERT_NE(table, nullptr);
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        // Row 0 of the grid still holds the header, as the list shows it.
        EXPECT_EQ(grid->model()->index(0, c).data().toString(), header[c]);
        EXPECT_EQ(table->columnDescription(c), header[c]);
        // A memo's cell names its column's header.
        QAccessibleInterface* cell = table->cellAt(1, c);
        // Row 1 is the single memo written in SetUp. Asking row 0 would give the header line
        // itself.
        ASSERT_NE(cell, nullptr);
        const QList<QAccessibleInterface*> headers =
            cell->tableCellInterface()->columnHeaderCells();
        ASSERT_EQ(headers.size(), 1);
        EXPECT_EQ(headers[0]->role(), QAccessible::ColumnHeader);
        EXPECT_EQ(headers[0]->text(QAccessible::Name), header[c]);
        // Qt 6.4 makes the header cell anew for each call and leaves it to the
        // caller, who can free it only through the registry.
        QAccessible::deleteAccessibleInterface(
            QAccessible::registerAccessibleInterface(headers[0]));
    }
    // Column 1 is the title, so the memo's cell is read out by its own content and not by its
    // header.
    EXPECT_EQ(table->cellAt(1, 1)->text(QAccessible::Name), qs("一つ目"));
}

TEST_F(DesktopTest, EscLeavesTheSettingsDialogAsやめーDoes)
{
    SettingsDialog* form3 = settings();
    ASSERT_NE(form3, nullptr);
    QPointer<SettingsDialog> alive(form3);
    auto* title = control<QLineEdit>(form3, "Text2");
    title->setFocus();
    // The box now differs from the file, so the unchanged file and caption below show that Esc
    // dropped the edit, not that there was nothing to save.
    title->setText(qs("変えた"));
    QTest::keyClick(title, Qt::Key_Escape);
    // The host gives up its pointer as soon as the dialog closes. No deferred deletion has to run
    // first.
    EXPECT_EQ(dialogs().settingsDialog(), nullptr);
    EXPECT_EQ(m_dir.read("memo.ini"), m_settings);
    EXPECT_EQ(main().windowTitle(), qs("テスト帳"));
}

TEST_F(DesktopTest, EnterSavesTheSettingsAsきまりDoesOrPressesTheFocusedButton)
{
    // In either box, Enter saves and closes.
    for (const char* box : {"Text1", "Text2"}) {
        SCOPED_TRACE(box);
        SettingsDialog* form3 = settings();
        ASSERT_NE(form3, nullptr);
        // The box's name goes into the title, so the passes save "新しい帳 Text1" and then "新しい帳
        // Text2". The second pass cannot succeed on what the first one left behind.
        control<QLineEdit>(form3, "Text2")
            ->setText(QString::fromUtf8("新しい帳 ") + QLatin1String(box));
        auto* focused = control<QLineEdit>(form3, box);
        focused->setFocus();
        QTest::keyClick(focused, Qt::Key_Return);
        EXPECT_EQ(dialogs().settingsDialog(), nullptr);
        EXPECT_EQ(main().windowTitle(), qs("新しい帳 ") + QLatin1String(box));
        // Searched as CP932 bytes, the encoding of the file, while the caption above is compared
        // as Unicode text.
        EXPECT_NE(m_dir.read("memo.ini").find(Cp932("新しい帳 ") + box), std::string::npos);
    }
    // Taken after both saves. The two cases that follow must leave the file exactly like this.
    const std::string saved = m_dir.read("memo.ini");

    // On やめー, Enter presses やめー: nothing saved.
    SettingsDialog* form3 = settings();
    ASSERT_NE(form3, nullptr);
    control<QLineEdit>(form3, "Text2")->setText(qs("保存しない"));
    auto* cancel = control<QPushButton>(form3, "Command3");
    cancel->setFocus();
    // Key_Enter is the key of the number pad and Key_Return the main one. Both have to press the
    // focused button.
    QTest::keyClick(cancel, Qt::Key_Enter);
    EXPECT_EQ(dialogs().settingsDialog(), nullptr);
    EXPECT_EQ(m_dir.read("memo.ini"), saved);

    // On 参照, Enter opens the picker and the dialog stays.
    form3 = settings();
    ASSERT_NE(form3, nullptr);
    auto* browse = control<QPushButton>(form3, "Command1");
    browse->setFocus();
    QTest::keyClick(browse, Qt::Key_Return);
    EXPECT_NE(dialogs().editorPicker(), nullptr);
    // The same pointer as before, so the dialog was neither closed nor replaced when the picker
    // opened.
    EXPECT_EQ(dialogs().settingsDialog(), form3);
    EXPECT_EQ(m_dir.read("memo.ini"), saved);
}

TEST_F(DesktopTest, EscClosesTheAboutWindowAndThePicker)
{
    dialogs().showAbout();
    AboutWindow* about = opened(dialogs().aboutWindow());
    ASSERT_NE(about, nullptr);
    // The key goes to a control inside the window, as when the user presses it there, and has to
    // take effect for the window as a whole.
    QTest::keyClick(control<QLineEdit>(about, "Text1"), Qt::Key_Escape);
    EXPECT_EQ(dialogs().aboutWindow(), nullptr);

    dialogs().showPicker();
    EditorPicker* picker = opened(dialogs().editorPicker());
    ASSERT_NE(picker, nullptr);
    QTest::keyClick(control<QWidget>(picker, "File1"), Qt::Key_Escape);
    EXPECT_EQ(dialogs().editorPicker(), nullptr);
}

} // namespace
} // namespace patapata
