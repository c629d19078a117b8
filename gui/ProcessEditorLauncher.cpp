#include "gui/ProcessEditorLauncher.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace patapata {

bool ProcessEditorLauncher::LaunchEditor(const std::string& editorCommand, const std::string& path)
{
    QStringList args = QProcess::splitCommand(QString::fromStdString(editorCommand));
    if (args.isEmpty())
        return false;
    QString program = args.takeFirst();
    // The Windows default editor: open the file with the desktop's text application.
    if (program.compare(QStringLiteral("NOTEPAD.EXE"), Qt::CaseInsensitive) == 0 &&
        QStandardPaths::findExecutable(program).isEmpty()) {
        program = QStringLiteral("xdg-open");
        args.clear(); // notepad's options mean nothing to xdg-open
    }
    // No shell: the path reaches the editor as one argument, whatever it holds.
    args.append(QString::fromStdString(path));
    return QProcess::startDetached(program, args);
}

} // namespace patapata
