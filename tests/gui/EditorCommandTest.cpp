// Which program an editor command starts, and with which arguments.
#include "gui/EditorCommand.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace patapata {
namespace {

namespace fs = std::filesystem;

TEST(EditorCommand, WholePathOrSplitCommand)
{
    const test::TestFolder dir;
    dir.write("my tools/ed it", "#!/bin/sh\n");
    const std::string editor = dir.file("my tools/ed it");
    fs::permissions(editor, fs::perms::owner_all);
    dir.write("my tools/notes", "not a program\n");
    const std::string notes = dir.file("my tools/notes");
    fs::permissions(notes, fs::perms::owner_read | fs::perms::owner_write);
    const std::string toolsDir = dir.file("my tools");
    const QString memo = QStringLiteral("/data/memo work.txt");

    struct Case
    {
        const char* name;
        std::string command;
        QString program;
        QStringList arguments;
    };
    const auto q = [](const std::string& s) { return QString::fromStdString(s); };
    const Case cases[] = {
        {"whole path with spaces", editor, q(editor), {memo}},
        {"whole path, spaces around it", "  " + editor + " \t", q(editor), {memo}},
        {"quoted path with options",
         "\"" + editor + "\" -n",
         q(editor),
         {QStringLiteral("-n"), memo}},
        {"plain program with options", "vi -R", QStringLiteral("vi"), {QStringLiteral("-R"), memo}},
        {"plain program", "gedit", QStringLiteral("gedit"), {memo}},
        {"whole path with options is split",
         editor + " -n",
         q(dir.path() + "/my"),
         {QStringLiteral("tools/ed"), QStringLiteral("it"), QStringLiteral("-n"), memo}},
        {"missing file is split",
         toolsDir + "/missing",
         q(dir.path() + "/my"),
         {QStringLiteral("tools/missing"), memo}},
        {"file that is no program is split",
         notes,
         q(dir.path() + "/my"),
         {QStringLiteral("tools/notes"), memo}},
        {"folder is split", toolsDir, q(dir.path() + "/my"), {QStringLiteral("tools"), memo}},
        {"empty", "", QString(), {}},
        {"spaces only", "   ", QString(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EditorCommandLine line = EditorCommandFor(q(c.command), memo);
        EXPECT_EQ(line.program, c.program);
        EXPECT_EQ(line.arguments, c.arguments);
    }
}

TEST(EditorCommand, LineInEachEditorsOwnSyntax)
{
    const QString memo = QStringLiteral("/data/memodata/12.txt");
    struct Case
    {
        const char* command;
        QStringList arguments; // after the program, at line 7
    };
    const QString plus = QStringLiteral("+7");
    const Case cases[] = {
        {"vim", {plus, memo}},
        {"nvim", {plus, memo}},
        {"gvim -f", {QStringLiteral("-f"), plus, memo}},
        {"vi", {plus, memo}},
        {"/usr/bin/emacs", {plus, memo}},
        {"emacsclient -c", {QStringLiteral("-c"), plus, memo}},
        {"nano", {plus, memo}},
        {"micro", {plus, memo}},
        {"geany", {plus, memo}},
        {"featherpad", {plus, memo}},
        {"fpad", {plus, memo}},
        {"gedit --new-window", {QStringLiteral("--new-window"), memo, plus}},
        {"kate", {QStringLiteral("-l"), QStringLiteral("7"), memo}},
        {"code --new-window",
         {QStringLiteral("--new-window"), QStringLiteral("-g"), memo + QStringLiteral(":7")}},
        {"subl", {memo + QStringLiteral(":7")}},
        // No line syntax known: opened as without a line.
        {"mousepad", {memo}},
        {"xdg-open", {memo}},
        {"my-editor -n", {QStringLiteral("-n"), memo}},
        // The name is the program's file name, whole.
        {"vimdiff", {memo}},
        {"/opt/code/bin/code-insiders", {memo}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const EditorCommandLine plain = EditorCommandFor(QString::fromUtf8(c.command), memo);
        const EditorCommandLine at = EditorCommandAtLine(plain, 7);
        EXPECT_EQ(at.program, plain.program);
        EXPECT_EQ(at.arguments, c.arguments);
        // No line asked: as the command alone says.
        EXPECT_EQ(EditorCommandAtLine(plain, 0).arguments, plain.arguments);
    }
}

} // namespace
} // namespace patapata
