#include "gui/EditorCommand.h"

#include <QFileInfo>
#include <QProcess>

namespace patapata {

bool IsExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

EditorCommandLine EditorCommandFor(const QString& command, const QString& path,
                                   const std::function<bool(const QString&)>& isExecutable)
{
    EditorCommandLine line;
    // Only a path: a bare name would be looked up in the working folder
    // instead of on PATH.
    const QString whole = command.trimmed();
    if (whole.contains(QLatin1Char('/')) && isExecutable(whole)) {
        line.program = whole;
        line.arguments = QStringList{path};
        return line;
    }
    QStringList words = QProcess::splitCommand(command);
    if (words.isEmpty())
        return line;
    line.program = words.takeFirst();
    line.arguments = std::move(words);
    line.arguments.append(path);
    return line;
}

} // namespace patapata
