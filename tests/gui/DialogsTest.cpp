// Widget tests of the settings dialog Form3, the editor picker Form5, the About
// window Form6 and of their host, on real widgets over a settings file in a
// temporary folder.
#include "app/Program.h"
#include "catalogue/commands/CatalogueCheck.h"
#include "catalogue/commands/SettingsCommands.h"
#include "catalogue/grid/MemoGrid.h"
#include "find/MemoFinder.h"
#include "gui/AboutWindow.h"
#include "gui/CheckWindow.h"
#include "gui/DialogHost.h"
#include "gui/EditorPicker.h"
#include "gui/FindWindow.h"
#include "gui/MainWindow.h"
#include "gui/MemoGridModel.h"
#include "gui/QtPath.h"
#include "gui/SettingsDialog.h"
#include "store/MemoStore.h"
#include "store/text/TextCodec.h"

#include "support/FakePorts.h"
#include "support/FaultyFileSystem.h"
#include "support/TestFolder.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

namespace patapata {
namespace {

using test::Cp932;

void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

struct Message
{
    QString text;
    QString title;
};

// A settings file with a note, a blank line and a byte pair that CP932 does not
// give back the same after decoding (an NEC duplicate): kept lines must stay bytes.
std::string settingsWith(const std::string& editor, const std::string& title)
{
    return "[EDITOR]\r\n" + editor + "\r\n; " + Cp932("メモ") +
           " \xED\x40\r\n\r\n[NUMBER]\r\n41\r\n" + "[TITLE]\r\n" + title + "\r\n";
}

class DialogsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_original = settingsWith("NOTEPAD.EXE", Cp932("ぱたぱたノート"));
        m_dir.write("memo.ini", m_original);
        m_store = std::make_unique<MemoStore>(m_dir.path(), NativePathStyle, m_fs);
        m_store->EditorCommand = "NOTEPAD.EXE";
        m_settings = std::make_unique<SettingsCommands>(*m_store);
        makeHost();
    }

    void TearDown() override
    {
        m_fs.failNothing();
        m_host.reset();
        flushDeletes();
    }

    void makeHost()
    {
        m_host = std::make_unique<DialogHost>(
            *m_settings, [this](const QString& caption) { m_captions.push_back(caption); });
        m_host->setMessageBox([this](QWidget*, const QString& text, const QString& title) {
            m_messages.push_back({text, title});
        });
    }

    // A path in the folder as Qt spells it; the folder itself for "".
    QString qpath(const char* relative) const { return QtPath(m_dir.file(relative)); }

    SettingsDialog* openSettings()
    {
        m_host->showSettings();
        SettingsDialog* dialog = m_host->settingsDialog();
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }

    template <typename T> static T* child(QWidget* form, const char* name)
    {
        T* found = form->findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // The names met by Tab from first until it comes round again.
    static QString tabOrder(QWidget* first)
    {
        QStringList names{first->objectName()};
        for (QWidget* w = first->nextInFocusChain(); w != first; w = w->nextInFocusChain())
            if ((w->focusPolicy() & Qt::TabFocus) && w->window() == first->window())
                names << w->objectName();
        return names.join(QLatin1Char(' '));
    }

    static void click(QWidget* form, const char* button)
    {
        QTest::mouseClick(child<QPushButton>(form, button), Qt::LeftButton);
    }

    static void clickItem(QListWidget* list, const QString& text)
    {
        const QList<QListWidgetItem*> items = list->findItems(text, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << text.toStdString();
        list->scrollToItem(items.front());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(items.front()).center());
    }

    test::TestFolder m_dir;
    std::string m_original;
    test::FaultyFileSystem m_fs;
    std::unique_ptr<MemoStore> m_store;
    std::unique_ptr<SettingsCommands> m_settings;
    std::unique_ptr<DialogHost> m_host;
    std::vector<QString> m_captions;
    std::vector<Message> m_messages;
};

TEST_F(DialogsTest, SettingsDialogOpensWithTheFileAndIgnoresEnterAndEscape)
{
    SettingsDialog* dialog = openSettings();
    EXPECT_EQ(dialog->objectName(), QStringLiteral("Form3"));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("設定だびょん"));
    auto* text1 = child<QLineEdit>(dialog, "Text1");
    EXPECT_EQ(text1->text(), QStringLiteral("NOTEPAD.EXE"));
    EXPECT_EQ(child<QLineEdit>(dialog, "Text2")->text(), QStringLiteral("ぱたぱたノート"));
    EXPECT_EQ(dialog->focusWidget(), text1);
    EXPECT_TRUE(m_messages.empty());

    EXPECT_EQ(tabOrder(text1), QStringLiteral("Text1 Command2 Command3 Command1 Text2"));
    dialog->Command1_Click();
    EditorPicker* picker = m_host->editorPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(tabOrder(child<QWidget>(picker, "Drive1")),
              QStringLiteral("Drive1 Dir1 File1 Command1"));

    // Neither key saves nor closes.
    text1->setText(QStringLiteral("vi"));
    QTest::keyClick(text1, Qt::Key_Return);
    QTest::keyClick(text1, Qt::Key_Escape);
    QTest::keyClick(child<QPushButton>(dialog, "Command2"), Qt::Key_Return);
    QTest::keyClick(child<QPushButton>(dialog, "Command3"), Qt::Key_Escape);
    flushDeletes();
    EXPECT_EQ(m_host->settingsDialog(), dialog);
    EXPECT_EQ(m_dir.read("memo.ini"), m_original);

    // Opening it again only brings it forward: no Load, the edit stays.
    m_host->showSettings();
    EXPECT_EQ(m_host->settingsDialog(), dialog);
    EXPECT_EQ(text1->text(), QStringLiteral("vi"));
}

TEST_F(DialogsTest, EveryControlShowsWholeAtItsDesignedPlace)
{
    m_host->showSettings();
    m_host->showAbout();
    m_host->settingsDialog()->Command1_Click();
    // The picker opens on the working folder, and its folder list has a row per
    // level of the path with the current one highlighted; on a folder of its
    // own the rows, and so the colours drawn, do not depend on where tests run.
    ASSERT_NE(m_host->editorPicker(), nullptr);
    ASSERT_TRUE(m_host->editorPicker()->setFolderPath(qpath("")));
    struct Case
    {
        QWidget* form;
        QPoint framePos; // px at 96 DPI
        const char* control;
        QRect rect;
    };
    const Case cases[] = {
        {m_host->settingsDialog(), {54, 83}, "Text1", {32, 32, 401, 26}},
        {m_host->settingsDialog(), {54, 83}, "Command3", {152, 128, 113, 25}},
        {m_host->editorPicker(), {78, 89}, "File1", {192, 8, 177, 158}},
        {m_host->aboutWindow(), {66, 89}, "Picture1", {16, 8, 225, 225}},
        {m_host->aboutWindow(), {66, 89}, "Text3", {32, 296, 121, 19}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        ASSERT_NE(c.form, nullptr);
        ASSERT_EQ(c.form->logicalDpiX(), 96);
        EXPECT_EQ(c.form->frameGeometry().topLeft(), c.framePos);
        EXPECT_EQ(child<QWidget>(c.form, c.control)->geometry(), c.rect);
        for (QWidget* control : c.form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            EXPECT_TRUE(c.form->rect().contains(control->geometry()))
                << control->objectName().toStdString();
    }
    // The designed outer size, with the frame the platform draws; the settings
    // dialog one line taller, for the editor's launch line below its buttons.
    EXPECT_EQ(m_host->settingsDialog()->frameGeometry().size(), QSize(530, 189));
    EXPECT_EQ(child<QWidget>(m_host->settingsDialog(), "Label3")->geometry(),
              QRect(24, 160, 489, 25));

    // Colours as drawn, sampled where no text is: labels on the form's colour,
    // green boxes, buttons in the system colours, the About lines on grey.
    struct Sample
    {
        QWidget* form;
        const char* control;
        QColor colour;
        bool equal;
    };
    const QColor brown(192, 64, 0);
    const QColor grey(128, 128, 128);
    const Sample samples[] = {
        {m_host->settingsDialog(), "Label2", brown, true},
        {m_host->settingsDialog(), "Text1", QColor(0, 128, 0), true},
        {m_host->settingsDialog(), "Text2", QColor(0, 128, 0), true},
        {m_host->settingsDialog(), "Command2", brown, false},
        {m_host->editorPicker(), "Dir1", QColor(0, 128, 0), true},
        {m_host->aboutWindow(), "Text3", grey, true},
    };
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.control);
        QWidget* control = child<QWidget>(s.form, s.control);
        const QImage image = s.form->grab().toImage();
        const QPoint nearRightEdge(control->geometry().right() - 4,
                                   control->geometry().center().y());
        EXPECT_EQ(image.pixelColor(nearRightEdge) == s.colour, s.equal)
            << image.pixelColor(nearRightEdge).name().toStdString();
    }
}

TEST(FormSize, ClientAreaGrowsJustEnoughForEveryControl)
{
    struct Case
    {
        QSize outer;
        QMargins frame;
        QSize needed;
        QSize client;
    };
    const Case cases[] = {
        {{530, 171}, {}, {513, 153}, {530, 171}},
        // A frame and caption as thick as on Windows leave too little for Form3's buttons.
        {{530, 171}, {4, 23, 4, 4}, {513, 153}, {522, 153}},
        {{100, 100}, {4, 23, 4, 4}, {120, 10}, {120, 73}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClientSizeFor(c.outer, c.frame, c.needed), c.client);
    EXPECT_EQ(TwipsToPixels(7956, 96), 530);
    EXPECT_EQ(TwipsToPixels(7956, 144), 796);
}

TEST_F(DialogsTest, OkWithAChangedEditorRewritesOnlyItsLine)
{
    SettingsDialog* dialog = openSettings();
    dialog->Command1_Click();
    child<QLineEdit>(dialog, "Text1")->setText(QStringLiteral("/usr/bin/mousepad --new"));
    click(dialog, "Command2");

    EXPECT_EQ(m_dir.read("memo.ini"),
              settingsWith("/usr/bin/mousepad --new", Cp932("ぱたぱたノート")));
    EXPECT_EQ(m_store->EditorCommand, "/usr/bin/mousepad --new");
    EXPECT_EQ(m_captions, std::vector<QString>{QStringLiteral("ぱたぱたノート")});
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(m_host->settingsDialog(), nullptr);
    // The dialog closes alone; the picker stays open.
    EXPECT_NE(m_host->editorPicker(), nullptr);
}

TEST_F(DialogsTest, CancelAfterChangingBothKeepsEverything)
{
    SettingsDialog* dialog = openSettings();
    child<QLineEdit>(dialog, "Text1")->setText(QStringLiteral("emacs"));
    child<QLineEdit>(dialog, "Text2")->setText(QStringLiteral("新しい題"));
    click(dialog, "Command3");

    EXPECT_EQ(m_dir.read("memo.ini"), m_original);
    EXPECT_EQ(m_store->EditorCommand, "NOTEPAD.EXE");
    EXPECT_TRUE(m_captions.empty());
    EXPECT_EQ(m_host->settingsDialog(), nullptr);

    // Opened anew, it reads the file again.
    dialog = openSettings();
    EXPECT_EQ(child<QLineEdit>(dialog, "Text1")->text(), QStringLiteral("NOTEPAD.EXE"));
}

// The whole road through MAIN: the caption changes at once and on the next
// start, and the next 新規ﾒﾓ作成 starts the saved editor.
TEST_F(DialogsTest, OkAppliesToTheMainWindowAndTheNextStart)
{
    m_host.reset();
    {
        MemoStore prepare(m_dir.path());
        ASSERT_TRUE(prepare.PrepareDataFolder().ok());
    }
    test::FakeLauncher launcher;
    {
        Program program(m_dir.path(), launcher);
        MainWindow& main = program.window();
        program.StartUp();
        main.dialogs().setMessageBox([this](QWidget*, const QString& text, const QString& title) {
            m_messages.push_back({text, title});
        });
        main.set_Click();
        SettingsDialog* dialog = main.dialogs().settingsDialog();
        ASSERT_NE(dialog, nullptr);
        child<QLineEdit>(dialog, "Text1")->setText(QStringLiteral("gedit -s"));
        child<QLineEdit>(dialog, "Text2")->setText(QStringLiteral("わたしのメモ帳"));
        click(dialog, "Command2");
        EXPECT_EQ(main.windowTitle(), QStringLiteral("わたしのメモ帳"));

        main.Command1_Click();
        ASSERT_EQ(launcher.launches.size(), 1u);
        EXPECT_EQ(launcher.launches[0].command, "gedit -s");
    }
    flushDeletes();
    Program next(m_dir.path(), launcher);
    next.StartUp();
    EXPECT_EQ(next.window().windowTitle(), QStringLiteral("わたしのメモ帳"));
    EXPECT_EQ(next.store().EditorCommand, "gedit -s");
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(DialogsTest, SaveThatFailsTellsAndAppliesOnlyWhatWasSaved)
{
    const std::string lacksTitle = "[EDITOR]\r\nNOTEPAD.EXE\r\n[NUMBER]\r\n41\r\n";
    struct Case
    {
        const char* name;
        std::string file;   // memo.ini before
        const char* editor; // typed into Text1
        const char* title;  // typed into Text2
        int failRename;     // the n-th rename fails, 0 for none
        std::string fileAfter;
        const char* editorAfter;
        const char* inMessage;
    };
    const Case cases[] = {
        {"emoji in the title", m_original, "vim", "メモ😀", 0, m_original, "NOTEPAD.EXE", "😀"},
        // A character that does not show is named by its code point.
        {"combining accent in the title", m_original, "vim", "e\u0301", 0, m_original,
         "NOTEPAD.EXE", "「\u25CC\u0301」(U+0301)は設定ファイルに保存できない文字です。"},
        {"right-to-left mark in the editor", m_original, "vim\u200F", "題", 0, m_original,
         "NOTEPAD.EXE", "(U+200F)は設定ファイルに保存できない文字です。"},
        {"e acute in the editor", m_original, "caf\u00e9", "題", 0, m_original, "NOTEPAD.EXE",
         "\u00e9"},
        {"line break in the editor", m_original, "vim\nrm", "題", 0, m_original, "NOTEPAD.EXE",
         "改行"},
        {"a marker as the editor", m_original, "[TITLE]", "題", 0, m_original, "NOTEPAD.EXE",
         "目印"},
        {"first rewrite fails", m_original, "vim", "題", 1, m_original, "NOTEPAD.EXE",
         "書き換えられません"},
        // One rewrite for both values: a failure saves neither.
        {"the rewrite fails", m_original, "vim", "題", 1, m_original, "NOTEPAD.EXE",
         "何も保存していません"},
        {"file lacks the title", lacksTitle, "vim", "題", 0,
         "[EDITOR]\r\nvim\r\n[NUMBER]\r\n41\r\n", "vim", "[TITLE]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_dir.write("memo.ini", c.file);
        m_store->EditorCommand = "NOTEPAD.EXE";
        m_messages.clear();
        SettingsDialog* dialog = openSettings();
        m_messages.clear();
        int renames = 0;
        m_fs.failWhen([&](const test::FsCallRecord& call) {
            return call.kind == test::FsCall::Rename && ++renames == c.failRename ? EIO : 0;
        });
        child<QLineEdit>(dialog, "Text1")->setText(QString::fromUtf8(c.editor));
        child<QLineEdit>(dialog, "Text2")->setText(QString::fromUtf8(c.title));
        click(dialog, "Command2");
        m_fs.failNothing();

        EXPECT_EQ(m_dir.read("memo.ini"), c.fileAfter);
        EXPECT_EQ(m_store->EditorCommand, c.editorAfter);
        EXPECT_TRUE(m_captions.empty());
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_TRUE(m_messages[0].text.contains(QString::fromUtf8(c.inMessage)))
            << m_messages[0].text.toStdString();
        EXPECT_EQ(m_messages[0].title, QStringLiteral("Memo"));
        // Still open with the values typed, for another try.
        ASSERT_EQ(m_host->settingsDialog(), dialog);
        EXPECT_EQ(child<QLineEdit>(dialog, "Text2")->text(), QString::fromUtf8(c.title));
        dialog->Command3_Click();
    }
}

// As a Linux user edits the file and types the values.
TEST_F(DialogsTest, FileWithLfLineEndsAndJisFormsIsRead)
{
    m_dir.write("memo.ini", "[EDITOR]\nvi\n[NUMBER]\n41\n[TITLE]\n" + Cp932("メモ") + "\n");
    SettingsDialog* dialog = openSettings();
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(child<QLineEdit>(dialog, "Text1")->text(), QStringLiteral("vi"));
    EXPECT_EQ(child<QLineEdit>(dialog, "Text2")->text(), QStringLiteral("メモ"));

    // The title is text: its JIS forms become the forms CP932 holds. The
    // editor names a file and is saved as typed.
    child<QLineEdit>(dialog, "Text1")->setText(QStringLiteral("/opt/my tools/edit -n"));
    child<QLineEdit>(dialog, "Text2")->setText(QStringLiteral("10時\u301C12時"));
    click(dialog, "Command2");

    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(m_dir.read("memo.ini"), "[EDITOR]\r\n" + Cp932("/opt/my tools/edit -n") +
                                          "\r\n[NUMBER]\r\n41\r\n[TITLE]\r\n" +
                                          Cp932("10時\uFF5E12時") + "\r\n");
    EXPECT_EQ(m_store->EditorCommand, "/opt/my tools/edit -n");
    EXPECT_EQ(m_captions, std::vector<QString>{QStringLiteral("10時\uFF5E12時")});
    EXPECT_EQ(m_host->settingsDialog(), nullptr);
}

// An editor path with a character CP932 holds only as another one would name
// another file: it is refused, naming the character, and nothing is saved.
TEST_F(DialogsTest, EditorWithACharacterCp932ChangesIsRefused)
{
    const char* const characters[] = {"\u2014", "\u2212", "\u301C", "\u2016",
                                      "\u00A2", "\u00A3", "\u00AC"};
    for (const char* ch : characters) {
        SCOPED_TRACE(ch);
        m_messages.clear();
        SettingsDialog* dialog = openSettings();
        child<QLineEdit>(dialog, "Text1")
            ->setText(QString::fromUtf8("/opt/x") + QString::fromUtf8(ch) +
                      QStringLiteral("y/edit"));
        child<QLineEdit>(dialog, "Text2")->setText(QStringLiteral("題"));
        click(dialog, "Command2");
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_EQ(m_messages[0].text, QStringLiteral("「") + QString::fromUtf8(ch) +
                                          QStringLiteral("」は設定ファイルに保存できない文字です。"
                                                         "\n何も保存していません。"));
        EXPECT_EQ(m_dir.read("memo.ini"), m_original);
        EXPECT_EQ(m_store->EditorCommand, "NOTEPAD.EXE");
        EXPECT_TRUE(m_captions.empty());
        EXPECT_EQ(m_host->settingsDialog(), dialog);
        dialog->Command3_Click();
        flushDeletes();
    }
}

// A title longer than a line edit holds shows cut and is saved whole while left alone.
TEST_F(DialogsTest, LongTitleIsSavedWholeUnlessChanged)
{
    std::string longTitle;
    for (int i = 0; i < 40000; ++i)
        longTitle += "\x82\xA0"; // あ
    m_dir.write("memo.ini", settingsWith("NOTEPAD.EXE", longTitle));
    SettingsDialog* dialog = openSettings();
    auto* text2 = child<QLineEdit>(dialog, "Text2");
    EXPECT_LT(text2->text().size(), 40000);
    child<QLineEdit>(dialog, "Text1")->setText(QStringLiteral("vi"));
    click(dialog, "Command2");

    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(m_dir.read("memo.ini"), settingsWith("vi", longTitle));
    ASSERT_EQ(m_captions.size(), 1u);
    EXPECT_EQ(m_captions[0].size(), 40000);

    // Changed by the user, it is saved as the box holds it.
    dialog = openSettings();
    child<QLineEdit>(dialog, "Text2")->setText(QStringLiteral("短い題"));
    click(dialog, "Command2");
    EXPECT_EQ(m_dir.read("memo.ini"), settingsWith("vi", Cp932("短い題")));
}

// Every call of a save failed in turn: the file holds both values or neither,
// and the run and the words follow the file.
TEST_F(DialogsTest, EveryFailedCallOfASaveLeavesFileRunAndWordsAgreeing)
{
    const std::string saved = settingsWith("vim", Cp932("題"));
    int unconfirmed = 0;
    for (int n = 1;; ++n) {
        ASSERT_LT(n, 200);
        SCOPED_TRACE(n);
        m_dir.write("memo.ini", m_original);
        m_store->EditorCommand = "NOTEPAD.EXE";
        m_captions.clear();
        SettingsDialog* dialog = openSettings();
        m_messages.clear();
        child<QLineEdit>(dialog, "Text1")->setText(QStringLiteral("vim"));
        child<QLineEdit>(dialog, "Text2")->setText(QStringLiteral("題"));
        const int base = static_cast<int>(m_fs.calls().size());
        m_fs.failAt(base + n, EIO);
        click(dialog, "Command2");
        m_fs.failNothing();
        if (!m_fs.failed() || m_fs.failed()->index != base + n) {
            EXPECT_GT(n, 5);
            if (m_host->settingsDialog())
                m_host->settingsDialog()->Command3_Click();
            break;
        }
        const std::string file = m_dir.read("memo.ini");
        const QString told = m_messages.empty() ? QString() : m_messages[0].text;
        EXPECT_LE(m_messages.size(), 1u);
        if (file == m_original) {
            EXPECT_EQ(m_store->EditorCommand, "NOTEPAD.EXE");
            EXPECT_TRUE(m_captions.empty());
            EXPECT_TRUE(told.contains(QStringLiteral("何も保存していません")))
                << told.toStdString();
            ASSERT_EQ(m_host->settingsDialog(), dialog);
            dialog->Command3_Click();
        } else {
            EXPECT_EQ(file, saved);
            EXPECT_EQ(m_store->EditorCommand, "vim");
            EXPECT_EQ(m_captions, std::vector<QString>{QStringLiteral("題")});
            if (!told.isEmpty()) {
                EXPECT_TRUE(told.contains(QStringLiteral("確かめられませんでした")))
                    << told.toStdString();
                ++unconfirmed;
            }
            EXPECT_EQ(m_host->settingsDialog(), nullptr);
        }
        flushDeletes();
    }
    // The folder sync after the rename is one of the calls.
    EXPECT_GT(unconfirmed, 0);
}

TEST_F(DialogsTest, UnreadableSettingsShowWhatCouldBeReadAndTell)
{
    struct Case
    {
        const char* name;
        const char* file; // memo.ini, or null for none
        const char* editorShown;
        const char* inMessage;
    };
    const Case cases[] = {
        {"no file", nullptr, "", "ありません"},
        {"no title marker", "[EDITOR]\r\nvi\r\n[NUMBER]\r\n3\r\n", "vi", "[TITLE]"},
        {"title marker is the last line", "[EDITOR]\r\nvi\r\n[TITLE]\r\n", "vi", "[TITLE]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_dir.remove("memo.ini");
        if (c.file)
            m_dir.write("memo.ini", c.file);
        m_messages.clear();
        SettingsDialog* dialog = openSettings();
        EXPECT_EQ(child<QLineEdit>(dialog, "Text1")->text(), QString::fromUtf8(c.editorShown));
        EXPECT_EQ(child<QLineEdit>(dialog, "Text2")->text(), QString());
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_TRUE(m_messages[0].text.contains(QString::fromUtf8(c.inMessage)))
            << m_messages[0].text.toStdString();
        dialog->Command3_Click();
    }

    // A program folder that is a regular file: nothing can be read.
    m_dir.write("plain", "x");
    MemoStore store(m_dir.file("plain"));
    SettingsCommands settings(store);
    DialogHost host(settings, [](const QString&) {});
    host.setMessageBox([this](QWidget*, const QString& text, const QString& title) {
        m_messages.push_back({text, title});
    });
    m_messages.clear();
    host.showSettings();
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].title, QStringLiteral("Memo"));
}

TEST(PickedPath, FolderSeparatorAndFileName)
{
    struct Case
    {
        const char* folder;
        const char* file;
        char separator;
        const char* path;
    };
    const Case cases[] = {
        {"/usr/bin", "mousepad", '/', "/usr/bin/mousepad"},
        {"/", "ed", '/', "/ed"},
        {"/home/user/my tools", "ぱた edit", '/', "/home/user/my tools/ぱた edit"},
        {"C:\\WINDOWS", "NOTEPAD.EXE", '\\', "C:\\WINDOWS\\NOTEPAD.EXE"},
        {"C:\\", "EDIT.EXE", '\\', "C:\\EDIT.EXE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(JoinPickedPath(QString::fromUtf8(c.folder), QString::fromUtf8(c.file),
                                 QLatin1Char(c.separator)),
                  QString::fromUtf8(c.path));
    }
}

TEST(PickedPath, DriveListStartsAtTheRoot)
{
    const QStringList roots = DriveRoots();
    ASSERT_FALSE(roots.isEmpty());
    EXPECT_EQ(roots.front(), QStringLiteral("/"));
    EXPECT_EQ(roots.count(QStringLiteral("/")), 1);
}

TEST_F(DialogsTest, PickerClickPutsThePathIntoTheEditorBox)
{
    const QString tools = qpath("tools");
    m_dir.write("tools/my editor", "");
    m_dir.write("tools/.hidden", "");
    m_dir.write("tools/sub/deep", "");

    SettingsDialog* dialog = openSettings();
    click(dialog, "Command1");
    EditorPicker* picker = m_host->editorPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->windowTitle(), QStringLiteral("ﾌｧｲﾙはここだ"));
    EXPECT_EQ(picker->folderPath(), QDir::currentPath());
    EXPECT_EQ(child<QComboBox>(picker, "Drive1")->currentText().at(0), QLatin1Char('/'));

    ASSERT_TRUE(picker->setFolderPath(tools));
    auto* dir1 = child<QListWidget>(picker, "Dir1");
    auto* file1 = child<QListWidget>(picker, "File1");
    QStringList files;
    for (int i = 0; i < file1->count(); ++i)
        files << file1->item(i)->text();
    EXPECT_EQ(files, (QStringList{QStringLiteral(".hidden"), QStringLiteral("my editor")}));

    // Into the subfolder (Enter on it), then back up through the folder list.
    const QList<QListWidgetItem*> sub = dir1->findItems(QStringLiteral("sub"), Qt::MatchEndsWith);
    ASSERT_EQ(sub.size(), 1);
    dir1->setCurrentItem(sub.front());
    QTest::keyClick(dir1, Qt::Key_Return);
    EXPECT_EQ(picker->folderPath(), tools + QStringLiteral("/sub"));
    ASSERT_EQ(file1->count(), 1);
    EXPECT_EQ(file1->item(0)->text(), QStringLiteral("deep"));
    const QList<QListWidgetItem*> up = dir1->findItems(QStringLiteral("tools"), Qt::MatchEndsWith);
    ASSERT_EQ(up.size(), 1);
    dir1->setCurrentItem(up.front());
    QTest::keyClick(dir1, Qt::Key_Return);
    EXPECT_EQ(picker->folderPath(), tools);

    clickItem(file1, QStringLiteral("my editor"));
    flushDeletes();
    EXPECT_EQ(m_host->editorPicker(), nullptr);
    EXPECT_EQ(child<QLineEdit>(dialog, "Text1")->text(), tools + QStringLiteral("/my editor"));
    // Nothing is saved before きまり.
    EXPECT_EQ(m_dir.read("memo.ini"), m_original);
}

TEST_F(DialogsTest, FolderThatCannotBeReadLeavesTheListsAsTheyWere)
{
    const QString tools = qpath("tools");
    m_dir.write("tools/ed", "");
    m_dir.makeFolder("tools/gone");
    m_host->showPicker();
    EditorPicker* picker = m_host->editorPicker();
    ASSERT_TRUE(picker->setFolderPath(tools));
    auto* dir1 = child<QListWidget>(picker, "Dir1");
    const int dirRows = dir1->count();

    ASSERT_TRUE(QDir(tools).rmdir(QStringLiteral("gone")));
    m_messages.clear();
    const QList<QListWidgetItem*> gone = dir1->findItems(QStringLiteral("gone"), Qt::MatchEndsWith);
    ASSERT_EQ(gone.size(), 1);
    dir1->setCurrentItem(gone.front());
    QTest::keyClick(dir1, Qt::Key_Return);

    EXPECT_EQ(picker->folderPath(), tools);
    EXPECT_EQ(dir1->count(), dirRows);
    ASSERT_EQ(child<QListWidget>(picker, "File1")->count(), 1);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_TRUE(m_messages[0].text.contains(QStringLiteral("gone")));

    // A drive that cannot be read: the drive list goes back to the folder's drive.
    auto* drive1 = child<QComboBox>(picker, "Drive1");
    const QString driveBefore = drive1->currentText();
    drive1->addItem(qpath("not-mounted"));
    m_messages.clear();
    drive1->setCurrentIndex(drive1->count() - 1);
    EXPECT_EQ(drive1->currentText(), driveBefore);
    EXPECT_EQ(picker->folderPath(), tools);
    EXPECT_EQ(dir1->count(), dirRows);
    EXPECT_EQ(m_messages.size(), 1u);
}

TEST_F(DialogsTest, FileClickedAfterTheDialogClosedOpensItAnew)
{
    m_dir.write("ed", "");
    SettingsDialog* dialog = openSettings();
    click(dialog, "Command1");
    EditorPicker* picker = m_host->editorPicker();
    ASSERT_TRUE(picker->setFolderPath(qpath("")));
    click(dialog, "Command3");
    flushDeletes();
    ASSERT_EQ(m_host->settingsDialog(), nullptr);
    ASSERT_EQ(m_host->editorPicker(), picker);

    // Changed outside the program meanwhile: the new Load reads it.
    m_dir.write("memo.ini", settingsWith("NOTEPAD.EXE", Cp932("外で変えた")));
    clickItem(child<QListWidget>(picker, "File1"), QStringLiteral("ed"));
    dialog = m_host->settingsDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(child<QLineEdit>(dialog, "Text2")->text(), QStringLiteral("外で変えた"));
    EXPECT_EQ(child<QLineEdit>(dialog, "Text1")->text(), qpath("ed"));
    EXPECT_EQ(m_host->editorPicker(), nullptr);
}

TEST_F(DialogsTest, AboutWindowOpensBesideTheSettingsDialog)
{
    SettingsDialog* dialog = openSettings();
    m_host->showAbout();
    AboutWindow* about = m_host->aboutWindow();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(child<QLineEdit>(about, "Text1")->text(), QStringLiteral("ぱたぱたノート  V2.1"));
    EXPECT_TRUE(child<QLineEdit>(about, "Text2")->text().contains(QStringLiteral("2026")));
    EXPECT_EQ(child<QLineEdit>(about, "Text3")->text().size(), 8);
    const QPixmap picture = child<QLabel>(about, "Picture1")->pixmap();
    EXPECT_EQ(picture.size(), QSize(226, 226));

    // Both open and usable; the About window is only brought forward again.
    EXPECT_TRUE(dialog->isVisible() && about->isVisible());
    m_host->showAbout();
    EXPECT_EQ(m_host->aboutWindow(), about);
    child<QLineEdit>(dialog, "Text2")->setText(QStringLiteral("題"));
    click(dialog, "Command2");
    EXPECT_EQ(m_captions, std::vector<QString>{QStringLiteral("題")});
    EXPECT_EQ(m_host->aboutWindow(), about);

    // closeAll, as 終了 and closing MAIN do, closes every one of them.
    m_host->showSettings();
    m_host->showPicker();
    m_host->closeAll();
    EXPECT_EQ(m_host->settingsDialog(), nullptr);
    EXPECT_EQ(m_host->editorPicker(), nullptr);
    EXPECT_EQ(m_host->aboutWindow(), nullptr);
    flushDeletes();
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
}

TEST_F(DialogsTest, FindAndCheckWindowsAreTheHostsMadeOnceBesideMainAndClosedWithTheRest)
{
    MemoGrid grid;
    MemoGridModel list(grid);
    MemoFinder finder(*m_store);
    CatalogueCheck check(*m_store);
    QWidget main;
    main.setWindowIcon(QIcon(QPixmap(16, 16)));
    main.move(100, 80);
    main.show();
    // Declared after what it serves, so its windows go first.
    DialogHost host(*m_settings, [](const QString&) {});

    // Nothing to find with or to check yet: nothing opens.
    host.showFind(main);
    host.showCheck(main);
    EXPECT_EQ(host.findWindow(), nullptr);
    EXPECT_EQ(host.checkWindow(), nullptr);

    host.setFinder(finder, list);
    host.setCheck(check);
    host.showFind(main);
    host.showCheck(main);
    FindWindow* find = host.findWindow();
    CheckWindow* checkWindow = host.checkWindow();
    ASSERT_NE(find, nullptr);
    ASSERT_NE(checkWindow, nullptr);
    EXPECT_TRUE(find->isVisible());
    EXPECT_TRUE(checkWindow->isVisible());
    EXPECT_EQ(find->pos(), main.frameGeometry().topRight() + QPoint(8, 0));
    EXPECT_EQ(checkWindow->pos(), main.frameGeometry().topLeft() + QPoint(24, 24));
    EXPECT_EQ(find->windowIcon().cacheKey(), main.windowIcon().cacheKey());
    EXPECT_EQ(checkWindow->windowIcon().cacheKey(), main.windowIcon().cacheKey());

    // What they ask of MAIN comes out of the host.
    std::vector<std::string> heard;
    QObject::connect(&host, &DialogHost::foundRowChosen,
                     [&](int row, const QByteArray& name, const std::vector<std::string>& words) {
                         heard.push_back("chosen " + std::to_string(row) + " " +
                                         name.toStdString() + " " + words.at(0));
                     });
    QObject::connect(&host, &DialogHost::foundRowOpened,
                     [&](int row, const QByteArray& name, int line) {
                         heard.push_back("opened " + std::to_string(row) + " " +
                                         name.toStdString() + " at " + std::to_string(line));
                     });
    QObject::connect(&host, &DialogHost::quitAsked, [&] { heard.push_back("quit"); });
    QObject::connect(&host, &DialogHost::catalogueMended, [&] { heard.push_back("mended"); });
    emit find->rowChosen(3, "3.txt", {"memo"});
    emit find->rowOpened(4, "4.txt", 2);
    emit find->quitAsked();
    emit checkWindow->catalogueChanged();
    EXPECT_EQ(heard, (std::vector<std::string>{"chosen 3 3.txt memo", "opened 4 4.txt at 2", "quit",
                                               "mended"}));

    // Closed, each is kept and brought back, not made again.
    host.showSettings();
    host.closeAll();
    EXPECT_FALSE(find->isVisible());
    EXPECT_FALSE(checkWindow->isVisible());
    EXPECT_EQ(host.settingsDialog(), nullptr);
    host.showFind(main);
    host.showCheck(main);
    EXPECT_EQ(host.findWindow(), find);
    EXPECT_EQ(host.checkWindow(), checkWindow);
    EXPECT_TRUE(find->isVisible());
    EXPECT_TRUE(checkWindow->isVisible());
}

} // namespace
} // namespace patapata
