// Which program an editor command starts, and with which arguments.
#include "gui/EditorCommand.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace patapata {
namespace {

namespace fs = std::filesystem;

TEST(EditorCommand, WholePathOrSplitCommand)
{
    std::string pattern = (fs::temp_directory_path() / "patapata-ed-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path root = pattern;
    const fs::path tools = root / "my tools";
    fs::create_directories(tools);
    const std::string editor = (tools / "ed it").string();
    std::ofstream(editor) << "#!/bin/sh\n";
    fs::permissions(editor, fs::perms::owner_all);
    const std::string notes = (tools / "notes").string();
    std::ofstream(notes) << "not a program\n";
    fs::permissions(notes, fs::perms::owner_read | fs::perms::owner_write);
    const std::string toolsDir = tools.string();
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
         q(root.string() + "/my"),
         {QStringLiteral("tools/ed"), QStringLiteral("it"), QStringLiteral("-n"), memo}},
        {"missing file is split",
         toolsDir + "/missing",
         q(root.string() + "/my"),
         {QStringLiteral("tools/missing"), memo}},
        {"file that is no program is split",
         notes,
         q(root.string() + "/my"),
         {QStringLiteral("tools/notes"), memo}},
        {"folder is split", toolsDir, q(root.string() + "/my"), {QStringLiteral("tools"), memo}},
        {"empty", "", QString(), {}},
        {"spaces only", "   ", QString(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EditorCommandLine line = EditorCommandFor(q(c.command), memo);
        EXPECT_EQ(line.program, c.program);
        EXPECT_EQ(line.arguments, c.arguments);
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}

} // namespace
} // namespace patapata
