#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace patapata {

// The program an editor command starts and its arguments.
struct EditorCommandLine
{
    QString program; // empty when the command names none
    QStringList arguments;
};

// An existing regular file that may be executed.
bool IsExecutableFile(const QString& path);

// How the editor command opens path. When the whole command, trimmed, is a path
// (it holds a "/") naming an executable file, spaces and all, as the picker
// writes it: that file, with path as its only argument. Otherwise the command
// split by QProcess::splitCommand (double quotes group a word), with path
// appended as one more argument.
EditorCommandLine
EditorCommandFor(const QString& command, const QString& path,
                 const std::function<bool(const QString&)>& isExecutable = IsExecutableFile);

} // namespace patapata
