#pragma once

#include "app/ProgramFolder.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

namespace patapata {

// The program's command line: --folder DIR, --help, --version and Qt's own
// options (skipped here; QApplication takes them later). It is read whole
// before any window system is touched, so a bad argument is answered on a
// terminal with no display. The answers are returned, not printed with an exit
// from inside Qt, so main ends the way it always does.
class CommandLine
{
public:
    enum class Outcome
    {
        Run,     // start on the folder the options give
        Answer,  // --help or --version: print it and end
        Refused, // a bad argument: errorText() says which
    };

    CommandLine();
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    // arguments: argv as the system gave it (native bytes, the program first).
    // Needs no QCoreApplication. Prints nothing.
    Outcome Parse(const std::vector<std::string>& arguments);
    // The same for text arguments, each encoded as a file name is.
    Outcome Parse(const QStringList& arguments);

    // One line, without the program's name.
    QString errorText() const { return m_error; }
    // --folder as native bytes, exactly as given, when given.
    std::optional<std::string> folder() const { return m_folder; }

    // The help or the version, as Qt programs print them. Only after Parse gave
    // Answer; needs a QCoreApplication (its name and version).
    QString Answer() const;

    // The inputs of ChooseProgramFolder for this run: the running executable's
    // folder, the install bin folder of this build, the environment. All bytes,
    // none decoded.
    ProgramFolderInputs FolderInputs() const;

private:
    QCommandLineParser m_parser;
    QCommandLineOption m_folderOption;
    QCommandLineOption m_helpOption;
    QCommandLineOption m_versionOption;
    std::optional<std::string> m_folder;
    QString m_error;
};

// The folder of the executable the link names (the running one by default), as
// the bytes the kernel gives; empty when the link cannot be read.
std::string ExecutableFolder(const char* link = "/proc/self/exe");

} // namespace patapata
