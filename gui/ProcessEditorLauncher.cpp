#include "gui/ProcessEditorLauncher.h"

#include "gui/EditorCommand.h"

#include <QFile>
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

// An executable file the kernel runs itself: an ELF image, or a script that
// names its interpreter. Anything else fails to start without a shell.
bool isStartable(const QString& program)
{
    QFile file(program);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(4);
    return head == QByteArrayLiteral("\x7F"
                                     "ELF") ||
           head.startsWith("#!");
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
    launch.startable = launch.found && isStartable(found);
    launch.program = launch.found ? found : line.program;
    launch.arguments = line.arguments;
    return launch;
}

bool ProcessEditorLauncher::LaunchEditor(const std::string& editorCommand, const std::string& path)
{
    const EditorLaunch launch =
        PlanEditorLaunch(QString::fromStdString(editorCommand), QString::fromStdString(path));
    if (!launch.startable)
        return false;
    // No shell: the path reaches the editor as one argument, whatever it holds.
    return QProcess::startDetached(launch.program, launch.arguments);
}

} // namespace patapata
