#include "gui/ProcessEditorLauncher.h"

#include "gui/EditorCommand.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace patapata {

bool ProcessEditorLauncher::LaunchEditor(const std::string& editorCommand, const std::string& path)
{
    const QString file = QString::fromStdString(path);
    EditorCommandLine line = EditorCommandFor(QString::fromStdString(editorCommand), file);
    if (line.program.isEmpty())
        return false;
    // The Windows default editor: open the file with the desktop's text application.
    if (line.program.compare(QStringLiteral("NOTEPAD.EXE"), Qt::CaseInsensitive) == 0 &&
        QStandardPaths::findExecutable(line.program).isEmpty()) {
        line.program = QStringLiteral("xdg-open");
        line.arguments = QStringList{file}; // notepad's options mean nothing to xdg-open
    }
    // No shell: the path reaches the editor as one argument, whatever it holds.
    return QProcess::startDetached(line.program, line.arguments);
}

} // namespace patapata
