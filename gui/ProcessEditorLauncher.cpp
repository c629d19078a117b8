#include "gui/ProcessEditorLauncher.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace patapata {

namespace {

// A program named by a path is looked for there; a bare name on PATH.
QString findProgram(const QString& program)
{
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo file(program);
        return file.isFile() && file.isExecutable() ? file.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(program);
}

} // namespace

EditorLaunch PlanEditorLaunch(const QString& editorCommand, const QString& path)
{
    EditorLaunch launch;
    const QString whole = editorCommand.trimmed();
    if (whole.isEmpty())
        return launch;
    // The picker writes a path unquoted; split at its spaces it would name nothing.
    if (whole.contains(QLatin1Char('/')) && whole.contains(QLatin1Char(' '))) {
        const QString program = findProgram(whole);
        if (!program.isEmpty()) {
            launch.program = program;
            launch.found = true;
            launch.arguments = QStringList{path};
            return launch;
        }
    }
    QStringList args = QProcess::splitCommand(editorCommand);
    if (args.isEmpty())
        return launch;
    QString program = args.takeFirst();
    QString found = findProgram(program);
    // The Windows default editor: the desktop's application for text opens the file.
    if (found.isEmpty() &&
        program.compare(QStringLiteral("NOTEPAD.EXE"), Qt::CaseInsensitive) == 0) {
        launch.desktop = true;
        program = QStringLiteral("xdg-open");
        found = findProgram(program);
        args.clear(); // notepad's options mean nothing to xdg-open
    }
    launch.found = !found.isEmpty();
    launch.program = launch.found ? found : program;
    args.append(path);
    launch.arguments = args;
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
