#include "gui/EditorCommand.h"

#include <QFileInfo>
#include <QProcess>

#include <array>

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

namespace {

// Where each editor takes the line: its own syntax, from its documentation.
enum class LineSyntax
{
    None,
    PlusBefore,  // +N file
    PlusAfter,   // file +N
    OptionLine,  // -l N file
    GotoSuffix,  // -g file:N
    SuffixColon, // file:N
};

LineSyntax lineSyntaxOf(const QString& program)
{
    struct Editor
    {
        const char* name;
        LineSyntax syntax;
    };
    static constexpr std::array<Editor, 15> kEditors{{
        {"vim", LineSyntax::PlusBefore},
        {"nvim", LineSyntax::PlusBefore},
        {"gvim", LineSyntax::PlusBefore},
        {"vi", LineSyntax::PlusBefore},
        {"emacs", LineSyntax::PlusBefore},
        {"emacsclient", LineSyntax::PlusBefore},
        {"nano", LineSyntax::PlusBefore},
        {"micro", LineSyntax::PlusBefore},
        {"geany", LineSyntax::PlusBefore},
        {"featherpad", LineSyntax::PlusBefore},
        {"fpad", LineSyntax::PlusBefore},
        {"gedit", LineSyntax::PlusAfter},
        {"kate", LineSyntax::OptionLine},
        {"code", LineSyntax::GotoSuffix},
        {"subl", LineSyntax::SuffixColon},
    }};
    const QString name = QFileInfo(program).fileName();
    for (const Editor& editor : kEditors)
        if (name == QLatin1String(editor.name))
            return editor.syntax;
    return LineSyntax::None;
}

} // namespace

EditorCommandLine EditorCommandAtLine(EditorCommandLine line, int lineNumber)
{
    return lineNumber < 1 ? line
                          : EditorCommandAtLine(std::move(line), QString::number(lineNumber));
}

EditorCommandLine EditorCommandAtLine(EditorCommandLine line, const QString& number)
{
    if (number.isEmpty() || line.arguments.isEmpty())
        return line;
    const LineSyntax syntax = lineSyntaxOf(line.program);
    if (syntax == LineSyntax::None)
        return line;
    // The file is the last argument; the options the user gave stay before it.
    const QString path = line.arguments.takeLast();
    switch (syntax) {
    case LineSyntax::PlusBefore:
        line.arguments << QLatin1Char('+') + number << path;
        break;
    case LineSyntax::PlusAfter:
        line.arguments << path << QLatin1Char('+') + number;
        break;
    case LineSyntax::OptionLine:
        line.arguments << QStringLiteral("-l") << number << path;
        break;
    case LineSyntax::GotoSuffix:
        line.arguments << QStringLiteral("-g") << path + QLatin1Char(':') + number;
        break;
    case LineSyntax::SuffixColon:
        line.arguments << path + QLatin1Char(':') + number;
        break;
    case LineSyntax::None:
        break;
    }
    return line;
}

} // namespace patapata
