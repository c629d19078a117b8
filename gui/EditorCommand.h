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

// The command line with the file opened at line (from 1), as the editor's own
// syntax asks: the editor is told by its program's file name (vim, nvim, gvim,
// vi, emacs, emacsclient, nano, micro, geany, featherpad and fpad "+N file";
// gedit "file +N"; kate "-l N file"; code "-g file:N"; subl "file:N"). For any
// other editor, and when line is below 1, the line as it was.
EditorCommandLine EditorCommandAtLine(EditorCommandLine line, int lineNumber);
// The same with the line number as text (what the settings dialog shows in its
// place); none when empty.
EditorCommandLine EditorCommandAtLine(EditorCommandLine line, const QString& number);

} // namespace patapata
