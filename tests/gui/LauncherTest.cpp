#include "gui/ProcessEditorLauncher.h"
#include "support/TestFolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace patapata {
namespace {

namespace fs = std::filesystem;

// A program folder whose path holds a space, with scripts that record the
// arguments they were started with.
class LauncherTest : public ::testing::Test
{
protected:
    // A script that writes its argument count and arguments, one a line, to
    // the record file named after it; written whole, then renamed, so a
    // reader never sees half of it.
    std::string writeRecorder(const std::string& name)
    {
        m_dir.write(name, "#!/bin/sh\n"
                          "rec=\"$(dirname \"$0\")/$(basename \"$0\").rec\"\n"
                          "printf '%s\\n' \"$#\" \"$@\" > \"$rec.tmp\"\n"
                          "mv \"$rec.tmp\" \"$rec\"\n");
        const std::string script = m_dir.file(name);
        fs::permissions(script,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
        return script;
    }

    // Waits for a detached script's record, giving up after a generous bound.
    std::string waitForRecord(const std::string& name)
    {
        const std::string rec = name + ".rec";
        for (int i = 0; i < 2000 && !m_dir.exists(rec); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return m_dir.read(rec);
    }

    test::TestFolder m_dir{"/tmp", "pata launch "};
};

TEST_F(LauncherTest, PathArrivesAsOneArgumentWithNoShell)
{
    const std::string script = writeRecorder("rec.sh");
    const std::string path = m_dir.file("memo work;$(touch x) 'q'.txt");
    ProcessEditorLauncher launcher;
    // Started from the folder, so a shell would make its "x" there, not in
    // whatever folder the tests run from.
    const fs::path workingFolder = fs::current_path();
    fs::current_path(m_dir.path());
    // Quotes group the program's path, as on a Windows command line.
    const bool started = launcher.LaunchEditor("\"" + script + "\" -n  --wide", path);
    fs::current_path(workingFolder);
    ASSERT_TRUE(started);
    EXPECT_EQ(waitForRecord("rec.sh"), "3\n-n\n--wide\n" + path + "\n");
    EXPECT_FALSE(m_dir.exists("x"));
}

TEST_F(LauncherTest, WholePathWithSpacesStartsWithThePathAlone)
{
    // As the picker writes a program in a folder whose name holds a space.
    const std::string script = writeRecorder("my tools/ed it");
    const std::string path = m_dir.file("memo work.txt");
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
        EXPECT_FALSE(launcher.LaunchEditor(command, m_dir.file("memowork.txt")));
    }
}

TEST_F(LauncherTest, NotepadFallsBackToTheDesktopOpenerUnlessOnPath)
{
    const std::string path = m_dir.file("memo work.txt");
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath ? oldPath : "";
    setenv("PATH", (m_dir.path() + ":" + savedPath).c_str(), 1);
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

// The desktop's opener is waited for through the event loop: one that ends
// with an error is reported with its exit code and the end of what it said;
// one that opens the file is not.
TEST_F(LauncherTest, TheDesktopOpenerFailingIsReportedLater)
{
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath ? oldPath : "";
    setenv("PATH", (m_dir.path() + ":" + savedPath).c_str(), 1);
    // Fails on a file whose name says so, as xdg-open does with no application.
    m_dir.write("xdg-open", "#!/bin/sh\n"
                            "case \"$1\" in *fail*) echo \"xdg-open: no method available for "
                            "opening '$1'\" >&2; exit 3;; esac\n"
                            "touch \"$1.opened\"\n");
    fs::permissions(m_dir.file("xdg-open"), fs::perms::owner_all);
    ProcessEditorLauncher launcher;
    std::vector<EditorLauncher::LateFailure> reports;
    launcher.setLateFailureReport(
        [&](const EditorLauncher::LateFailure& f) { reports.push_back(f); });

    const std::string opens = m_dir.file("opens.txt");
    const std::string fails = m_dir.file("fail me.txt");
    ASSERT_TRUE(launcher.LaunchEditor("NOTEPAD.EXE", opens));
    ASSERT_TRUE(launcher.LaunchEditor("NOTEPAD.EXE", fails));
    // The opener's end comes through the event loop, which runs meanwhile.
    QElapsedTimer bound;
    bound.start();
    while (reports.empty() && bound.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    setenv("PATH", savedPath.c_str(), 1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].program, "xdg-open");
    EXPECT_EQ(reports[0].path, fails);
    EXPECT_EQ(reports[0].exitCode, 3);
    EXPECT_EQ(reports[0].said, "xdg-open: no method available for opening '" + fails + "'");
}

} // namespace
} // namespace patapata
