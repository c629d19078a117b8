#pragma once

#include "catalogue/ports/EditorLauncher.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace patapata {

// How an editor command starts the editor on a file: what the launcher starts
// and what the settings dialog shows, made by one function so they agree.
struct EditorLaunch
{
    QString program;        // the full path when found, else the program as named
    bool found = false;     // an executable file, at its path or on PATH
    bool startable = false; // found, and a program the system starts (ELF or "#!")
    bool desktop = false;   // "NOTEPAD.EXE" with none on PATH: the desktop's opener
    QStringList arguments;  // the file's path the last of them
};

// The program and arguments EditorCommandFor gives, at line (its number as
// text; empty for none) as EditorCommandAtLine puts it, the program looked for
// (at its path, or on PATH). No program when the command is blank. The
// desktop's opener takes no line.
EditorLaunch PlanEditorLaunch(const QString& editorCommand, const QString& path,
                              const QString& line = {});

// The real launcher: starts what PlanEditorLaunch gives, with no shell; false
// when the program is not found, is no program the system can start, or does
// not start. An editor is started detached. The desktop's opener is waited
// for through the event loop (it hands the file on and ends): when it fails,
// the late failure report hears its exit code and what it said.
class ProcessEditorLauncher : public EditorLauncher
{
public:
    ProcessEditorLauncher() = default;
    ~ProcessEditorLauncher() override;
    ProcessEditorLauncher(const ProcessEditorLauncher&) = delete;
    ProcessEditorLauncher& operator=(const ProcessEditorLauncher&) = delete;

    bool LaunchEditor(const std::string& editorCommand, const std::string& path,
                      int line = 0) override;

private:
    bool startOpener(const EditorLaunch& launch, const std::string& path);

    // How long the launcher's end waits for an opener still running.
    static constexpr int kOpenerEndWaitMs = 3000;
    // The openers running, as its children; their signals reach the report
    // only while the launcher lives.
    QObject m_openers;
};

} // namespace patapata
