#include "gui/ProcessEditorLauncher.h"

#include "gui/EditorCommand.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace patapata {

namespace {

// A program named by a path is looked for there; a bare name on PATH.
QString findProgram(const QString& program)
{
    if (program.contains(QLatin1Char('/')))
        return IsExecutableFile(program) ? QFileInfo(program).absoluteFilePath() : QString();
    return QStandardPaths::findExecutable(program);
}

} // namespace

EditorLaunch PlanEditorLaunch(const QString& editorCommand, const QString& path)
{
    EditorLaunch launch;
    EditorCommandLine line = EditorCommandFor(editorCommand, path);
    if (line.program.isEmpty())
        return launch;
    QString found = findProgram(line.program);
    // The Windows default editor: the desktop's application for text opens the file.
    if (found.isEmpty() &&
        line.program.compare(QStringLiteral("NOTEPAD.EXE"), Qt::CaseInsensitive) == 0) {
        launch.desktop = true;
        line.program = QStringLiteral("xdg-open");
        found = findProgram(line.program);
        line.arguments = QStringList{path}; // notepad's options mean nothing to xdg-open
    }
    launch.found = !found.isEmpty();
    launch.program = launch.found ? found : line.program;
    launch.arguments = line.arguments;
    return launch;
}

bool ProcessEditorLauncher::LaunchEditor(const std::string& editorCommand, const std::string& path)
{
    const EditorLaunch launch =
        PlanEditorLaunch(QString::fromStdString(editorCommand), QString::fromStdString(path));
    if (!launch.found)
        return false;
    // No shell: the path reaches the editor as one argument, whatever it holds.
    return QProcess::startDetached(launch.program, launch.arguments);
}

} // namespace patapata
