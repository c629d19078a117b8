#include "gui/ProcessEditorLauncher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace patapata {
namespace {

namespace fs = std::filesystem;

// A program folder whose path holds a space, with scripts that record the
// arguments they were started with.
class LauncherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "pata launch XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    // A script that writes its argument count and arguments, one a line, to
    // the record file named after it; written whole, then renamed, so a
    // reader never sees half of it.
    std::string writeRecorder(const std::string& name)
    {
        const fs::path script = m_dir / name;
        std::ofstream(script) << "#!/bin/sh\n"
                                 "rec=\"$(dirname \"$0\")/$(basename \"$0\").rec\"\n"
                                 "printf '%s\\n' \"$#\" \"$@\" > \"$rec.tmp\"\n"
                                 "mv \"$rec.tmp\" \"$rec\"\n";
        fs::permissions(script,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
        return script.string();
    }

    // Waits for a detached script's record, giving up after a generous bound.
    std::string waitForRecord(const std::string& name)
    {
        const fs::path rec = m_dir / (name + ".rec");
        for (int i = 0; i < 2000 && !fs::exists(rec); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(rec);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path m_dir;
};

TEST_F(LauncherTest, PathArrivesAsOneArgumentWithNoShell)
{
    const std::string script = writeRecorder("rec.sh");
    const std::string path = (m_dir / "memo work;$(touch x) 'q'.txt").string();
    ProcessEditorLauncher launcher;
    // Quotes group the program's path, as on a Windows command line.
    ASSERT_TRUE(launcher.LaunchEditor("\"" + script + "\" -n  --wide", path));
    EXPECT_EQ(waitForRecord("rec.sh"), "3\n-n\n--wide\n" + path + "\n");
    EXPECT_FALSE(fs::exists(m_dir / "x"));
}

TEST_F(LauncherTest, WholePathWithSpacesStartsWithThePathAlone)
{
    // As the picker writes a program in a folder whose name holds a space.
    fs::create_directories(m_dir / "my tools");
    const std::string script = writeRecorder("my tools/ed it");
    const std::string path = (m_dir / "memo work.txt").string();
    ProcessEditorLauncher launcher;
    ASSERT_TRUE(launcher.LaunchEditor(" " + script + " ", path));
    EXPECT_EQ(waitForRecord("my tools/ed it"), "1\n" + path + "\n");
}

TEST_F(LauncherTest, ProgramThatCannotStartIsAFailure)
{
    const char* commands[] = {
        "",
        "   ",
        "/nonexistent/folder/editor",
        "no-such-editor-anywhere --flag",
    };
    ProcessEditorLauncher launcher;
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        EXPECT_FALSE(launcher.LaunchEditor(command, (m_dir / "memowork.txt").string()));
    }
}

TEST_F(LauncherTest, NotepadFallsBackToTheDesktopOpenerUnlessOnPath)
{
    const std::string path = (m_dir / "memo work.txt").string();
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath ? oldPath : "";
    setenv("PATH", (m_dir.string() + ":" + savedPath).c_str(), 1);
    writeRecorder("xdg-open");
    ProcessEditorLauncher launcher;

    // Its Windows options mean nothing to the opener.
    EXPECT_TRUE(launcher.LaunchEditor("notepad.exe /A", path));
    EXPECT_EQ(waitForRecord("xdg-open"), "1\n" + path + "\n");

    writeRecorder("NOTEPAD.EXE");
    EXPECT_TRUE(launcher.LaunchEditor("NOTEPAD.EXE /A", path));
    EXPECT_EQ(waitForRecord("NOTEPAD.EXE"), "2\n/A\n" + path + "\n");

    setenv("PATH", savedPath.c_str(), 1);
}

} // namespace
} // namespace patapata
