#include "app/CommandLine.h"

#include <QCoreApplication>
#include <QFile>

#include "store/os/UserFolders.h"

#include <QByteArray>

#include <cstdlib>
#include <filesystem>
#include <string_view>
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

// Qt's own options, which QApplication takes out of argv (with one dash or
// two); they are skipped the same way here, so the rest reads alike before and
// after Qt has seen it.
bool isQtOption(std::string_view argument, bool& takesValue)
{
    static constexpr std::string_view withValue[] = {"platform",        "platformpluginpath",
                                                     "platformtheme",   "plugin",
                                                     "qwindowgeometry", "geometry",
                                                     "qwindowtitle",    "title",
                                                     "qwindowicon",     "icon",
                                                     "display",         "session",
                                                     "style",           "stylesheet"};
    static constexpr std::string_view flags[] = {"reverse", "widgetcount", "nograb", "dograb",
                                                 "testability"};
    static constexpr std::string_view withEquals[] = {"style=", "stylesheet=", "qmljsdebugger="};
    if (argument.starts_with("--"))
        argument.remove_prefix(2);
    else if (argument.starts_with("-"))
        argument.remove_prefix(1);
    else
        return false;
    takesValue = false;
    for (std::string_view option : withValue)
        if (argument == option)
            return takesValue = true;
    for (std::string_view option : flags)
        if (argument == option)
            return true;
    for (std::string_view option : withEquals)
        if (argument.starts_with(option))
            return true;
    return false;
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
    std::vector<std::string> bytes;
    for (const QString& argument : arguments)
        bytes.push_back(QFile::encodeName(argument).toStdString());
    return Parse(bytes);
}

CommandLine::Outcome CommandLine::Parse(const std::vector<std::string>& arguments)
{
    m_folder.reset();
    m_error.clear();
    std::vector<std::string> own;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        bool takesValue = false;
        if (i > 0 && isQtOption(arguments[i], takesValue)) {
            i += takesValue ? 1 : 0;
            continue;
        }
        own.push_back(arguments[i]);
    }
    // The parser checks the text; the folder is taken from the bytes below.
    QStringList text;
    for (const std::string& argument : own)
        text.push_back(QFile::decodeName(QByteArray::fromStdString(argument)));
    if (!m_parser.parse(text)) {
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
        // The value's own bytes, spelled as the parser takes it: "--folder DIR"
        // or "--folder=DIR", before a "--".
        for (std::size_t i = 1; i < own.size(); ++i) {
            if (own[i] == "--")
                break;
            if (own[i] == "--folder" && i + 1 < own.size()) {
                m_folder = own[i + 1];
                break;
            }
            if (own[i].starts_with("--folder=")) {
                m_folder = own[i].substr(9);
                break;
            }
        }
        if (!m_folder) {
            m_error = QStringLiteral("Option 'folder' needs a folder name.");
            return Outcome::Refused;
        }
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
    inputs.executableFolder = ExecutableFolder();
    inputs.installedBinFolder = PATAPATA_INSTALLED_BIN_DIR;
    inputs.namedFolder = m_folder;
    std::error_code ec;
    inputs.workingFolder = std::filesystem::current_path(ec).string();
    inputs.xdgDataHome = environment("XDG_DATA_HOME");
    inputs.home = UserHomeFolder();
    return inputs;
}

std::string ExecutableFolder(const char* link)
{
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t size = ::readlink(link, buffer.data(), buffer.size());
        if (size < 0)
            return {};
        if (static_cast<std::size_t>(size) < buffer.size()) {
            const std::string path(buffer.data(), static_cast<std::size_t>(size));
            const auto slash = path.find_last_of('/');
            if (slash == std::string::npos || path.front() != '/')
                return {};
            return slash == 0 ? std::string("/") : path.substr(0, slash);
        }
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace patapata
