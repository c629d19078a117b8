// The settings dialog's line that shows how 新規ﾒﾓ作成 will start the editor,
// and the launcher it must agree with.
#include "catalogue/commands/SettingsCommands.h"
#include "gui/DialogHost.h"
#include "gui/ProcessEditorLauncher.h"
#include "gui/QtPath.h"
#include "gui/SettingsDialog.h"
#include "store/MemoStore.h"
#include "support/Bytes.h"
#include "support/TestFolder.h"
#include "support/Widgets.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace patapata {
namespace {

using test::qs;

// A folder whose path holds a space, with a script that records its arguments
// and a stand-in for the desktop's opener on PATH.
class LaunchLineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_root = QtPath(m_dir.path());
        m_tools = m_root + QStringLiteral("/my tools");
        m_editor = m_tools + QStringLiteral("/my editor");
        writeScript(m_editor);
        writeScript(m_tools + QStringLiteral("/xdg-open"));
        for (const char* name : {"no-shebang", "empty"}) {
            const std::string file = QFile::encodeName(m_tools).toStdString() + "/" + name;
            test::WriteBytes(file, name == std::string("empty") ? "" : "echo started\n");
            ASSERT_EQ(::chmod(file.c_str(), 0755), 0) << file;
        }
        const char* path = std::getenv("PATH");
        m_savedPath = path ? path : "";
        setenv("PATH", (QFile::encodeName(m_tools).toStdString() + ":" + m_savedPath).c_str(), 1);
        m_store = std::make_unique<MemoStore>(m_dir.path());
        m_dir.write("memo.ini", "[EDITOR]\r\nNOTEPAD.EXE\r\n[NUMBER]\r\n1\r\n[TITLE]\r\nx\r\n");
        m_memo = QtPath(m_store->JoinAppPath("memowork.txt"));
    }
    void TearDown() override { setenv("PATH", m_savedPath.c_str(), 1); }

    // Writes its argument count and arguments, one a line, to a file beside it.
    static void writeScript(const QString& path)
    {
        const std::string file = QFile::encodeName(path).toStdString();
        test::WriteBytes(file, "#!/bin/sh\n"
                               "printf '%s\\n' \"$#\" \"$@\" > \"$0.rec.tmp\"\n"
                               "mv \"$0.rec.tmp\" \"$0.rec\"\n");
        ASSERT_EQ(::chmod(file.c_str(), 0755), 0) << file;
    }

    static std::string waitForRecord(const QString& script)
    {
        const std::string rec = QFile::encodeName(script).toStdString() + ".rec";
        for (int i = 0; i < 2000 && !QFile::exists(QFile::decodeName(rec.c_str())); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(rec);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    test::TestFolder m_dir;
    QString m_root;
    QString m_tools;
    QString m_editor;
    QString m_memo;
    std::string m_savedPath;
    std::unique_ptr<MemoStore> m_store;
};

TEST_F(LaunchLineTest, ShowsTheProgramEachArgumentAndTheMemoLast)
{
    SettingsCommands settings(*m_store);
    DialogHost host(settings, [](const QString&) {});
    host.setMessageBox([](QWidget*, const QString&, const QString&) {});
    host.showSettings();
    SettingsDialog* dialog = host.settingsDialog();
    ASSERT_NE(dialog, nullptr);
    auto* text1 = dialog->findChild<QLineEdit*>(QStringLiteral("Text1"));
    ASSERT_NE(text1, nullptr);
    const QString sh = QStandardPaths::findExecutable(QStringLiteral("sh"));
    ASSERT_FALSE(sh.isEmpty());

    struct Case
    {
        QString editor;
        QString line;
    };
    const Case cases[] = {
        {QStringLiteral("sh -x"), qs("起動: %1 「-x」「%2」").arg(sh, m_memo)},
        // Quotes group a path with spaces; the picker's unquoted path is one program.
        {QStringLiteral("\"%1\" -n \"two words\"").arg(m_editor),
         qs("起動: %1 「-n」「two words」「%2」").arg(m_editor, m_memo)},
        {m_editor, qs("起動: %1 「%2」").arg(m_editor, m_memo)},
        // Unquoted with an option, a path with spaces falls apart: the line shows where.
        {QStringLiteral("%1 -n").arg(m_editor),
         qs("見つかりません: %1/my 「tools/my」「editor」「-n」「%2」").arg(m_root, m_memo)},
        {QStringLiteral("no-such-editor --wait"),
         qs("見つかりません: no-such-editor 「--wait」「%1」").arg(m_memo)},
        {QStringLiteral("notepad.exe /A"), qs("ﾃﾞｽｸﾄｯﾌﾟのﾃｷｽﾄｴﾃﾞｨﾀで開きます: 「%1」").arg(m_memo)},
        {QStringLiteral("  "), qs("ｴﾃﾞｨﾀが指定されていません")},
        // Executable, but neither an ELF image nor a "#!" script: nothing starts it.
        {m_tools + QStringLiteral("/no-shebang"),
         qs("起動できないファイルです: %1/no-shebang 「%2」").arg(m_tools, m_memo)},
        {m_tools + QStringLiteral("/empty"),
         qs("起動できないファイルです: %1/empty 「%2」").arg(m_tools, m_memo)},
    };
    auto* label3 = dialog->findChild<QLabel*>(QStringLiteral("Label3"));
    ASSERT_NE(label3, nullptr);
    // Loaded from the settings file, the line says what it holds.
    EXPECT_EQ(dialog->launchLine(), qs("ﾃﾞｽｸﾄｯﾌﾟのﾃｷｽﾄｴﾃﾞｨﾀで開きます: 「%1」").arg(m_memo));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.editor.toStdString());
        text1->setText(c.editor);
        EXPECT_EQ(dialog->launchLine(), c.line);
        EXPECT_FALSE(label3->text().isEmpty());
    }
    dialog->close();
}

TEST_F(LaunchLineTest, FoundLineOpensAtTheLineWhereTheEditorTakesOne)
{
    for (const char* name : {"vim", "kate"})
        writeScript(m_tools + QLatin1Char('/') + QLatin1String(name));
    SettingsCommands settings(*m_store);
    DialogHost host(settings, [](const QString&) {});
    host.setMessageBox([](QWidget*, const QString&, const QString&) {});
    host.showSettings();
    SettingsDialog* dialog = host.settingsDialog();
    ASSERT_NE(dialog, nullptr);
    auto* text1 = dialog->findChild<QLineEdit*>(QStringLiteral("Text1"));
    ASSERT_NE(text1, nullptr);
    const QString found = QtPath(m_store->DataFolderPath) + QStringLiteral("/…");
    struct Case
    {
        QString editor;
        QString line;
    };
    const Case cases[] = {
        {QStringLiteral("vim -n"),
         qs("検索結果: 起動: %1/vim 「-n」「+行番号」「%2」").arg(m_tools, found)},
        {QStringLiteral("kate"),
         qs("検索結果: 起動: %1/kate 「-l」「行番号」「%2」").arg(m_tools, found)},
        // An editor of unknown syntax opens the memo as 再編集 does.
        {m_editor, qs("検索結果: 起動: %1 「%2」").arg(m_editor, found)},
        {QStringLiteral("notepad.exe"),
         qs("検索結果: ﾃﾞｽｸﾄｯﾌﾟのﾃｷｽﾄｴﾃﾞｨﾀで開きます: 「%1」").arg(found)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.editor.toStdString());
        text1->setText(c.editor);
        EXPECT_EQ(dialog->foundLaunchLine(), c.line);
        auto* label3 = dialog->findChild<QLabel*>(QStringLiteral("Label3"));
        EXPECT_EQ(label3->toolTip(), dialog->launchLine() + QLatin1Char('\n') + c.line);
    }
    dialog->close();

    // The launcher starts what the line says.
    ProcessEditorLauncher launcher;
    const std::string memo = QFile::encodeName(m_memo).toStdString();
    const std::string tools = QFile::encodeName(m_tools).toStdString();
    ASSERT_TRUE(launcher.LaunchEditor(tools + "/vim", memo, 12));
    EXPECT_EQ(waitForRecord(m_tools + QStringLiteral("/vim")), "2\n+12\n" + memo + "\n");
    ASSERT_TRUE(launcher.LaunchEditor(QFile::encodeName(m_editor).toStdString(), memo, 12));
    EXPECT_EQ(waitForRecord(m_editor), "1\n" + memo + "\n");
}

TEST_F(LaunchLineTest, PickedPathWithSpacesStartsAsOneProgram)
{
    ProcessEditorLauncher launcher;
    const std::string memo = QFile::encodeName(m_memo).toStdString();
    ASSERT_TRUE(launcher.LaunchEditor(QFile::encodeName(m_editor).toStdString(), memo));
    EXPECT_EQ(waitForRecord(m_editor), "1\n" + memo + "\n");
    // What the line calls not found, or not startable, is not started.
    EXPECT_FALSE(launcher.LaunchEditor("no-such-editor --wait", memo));
    EXPECT_FALSE(
        launcher.LaunchEditor(QFile::encodeName(m_tools).toStdString() + "/no-shebang", memo));
}

} // namespace
} // namespace patapata
