#include "app/CommandLine.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace patapata {

namespace {

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// $HOME, or the password database's entry when HOME is unset, as the shell does.
std::string homeFolder()
{
    std::string home = environment("HOME");
    if (!home.empty())
        return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir)
        home = found->pw_dir;
    return home;
}

} // namespace

CommandLine::CommandLine()
    : m_folderOption(QStringLiteral("folder"),
                     QStringLiteral("Keep the memos, the settings and the working memo in DIR, "
                                    "made when missing."),
                     QStringLiteral("DIR")),
      m_helpOption({QStringLiteral("h"), QStringLiteral("help")},
                   QStringLiteral("Displays help on commandline options.")),
      m_versionOption(m_parser.addVersionOption())
{
    // Not addHelpOption: its --help-all prints Qt's options through a private path
    // that ends the process from inside Qt.
    m_parser.addOption(m_helpOption);
    m_parser.setApplicationDescription(QStringLiteral(
        "Keeps a catalogue of short text memos written in your own text editor.\n"
        "A copy run from its install folder keeps its files in "
        "$XDG_DATA_HOME/patapata-note (~/.local/share/patapata-note); any other copy keeps "
        "them beside itself."));
    m_parser.addOption(m_folderOption);
}

CommandLine::Outcome CommandLine::Parse(const QStringList& arguments)
{
    m_folder.reset();
    m_error.clear();
    if (!m_parser.parse(arguments)) {
        m_error = m_parser.errorText();
        return Outcome::Refused;
    }
    if (!m_parser.positionalArguments().isEmpty()) {
        m_error =
            QStringLiteral("Unexpected argument '%1'.").arg(m_parser.positionalArguments().first());
        return Outcome::Refused;
    }
    if (m_parser.isSet(m_helpOption) || m_parser.isSet(m_versionOption))
        return Outcome::Answer;
    if (m_parser.isSet(m_folderOption)) {
        const QStringList values = m_parser.values(m_folderOption);
        if (values.size() > 1) {
            m_error = QStringLiteral("Option 'folder' given more than once.");
            return Outcome::Refused;
        }
        if (values.first().isEmpty()) {
            m_error = QStringLiteral("Option 'folder' needs a folder name.");
            return Outcome::Refused;
        }
        m_folder = QFile::encodeName(values.first()).toStdString();
    }
    return Outcome::Run;
}

QString CommandLine::Answer() const
{
    if (m_parser.isSet(m_versionOption))
        return QCoreApplication::applicationName() + u' ' + QCoreApplication::applicationVersion() +
               u'\n';
    return m_parser.helpText();
}

ProgramFolderInputs CommandLine::FolderInputs() const
{
    ProgramFolderInputs inputs;
    inputs.executableFolder =
        QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
    inputs.installedBinFolder = PATAPATA_INSTALLED_BIN_DIR;
    inputs.namedFolder = m_folder;
    std::error_code ec;
    inputs.workingFolder = std::filesystem::current_path(ec).string();
    inputs.xdgDataHome = environment("XDG_DATA_HOME");
    inputs.home = homeFolder();
    return inputs;
}

} // namespace patapata
