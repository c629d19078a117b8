/*
 * Checks how CommandLine sorts arguments into running, answering or refusing, which folder it
 * keeps, and how ExecutableFolder reads a folder out of a symbolic link. Two tests walk tables
 * with a new CommandLine for each row: one hands Parse a QStringList, the other raw byte strings.
 * The test of the answers needs a live QCoreApplication, because the program's name and version in
 * them come from it, and it parses several times with one CommandLine.
 */
#include "app/CommandLine.h"
#include "support/TestFolder.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unistd.h>
#include <vector>

namespace patapata {
namespace {

using Outcome = CommandLine::Outcome;

TEST(CommandLine, OptionsAndBadArguments)
{
    struct Case
    {
        QStringList arguments; // after the program's name
        Outcome outcome;
        // nullopt is also expected when a refused line held a good --folder: "--folder a b" must
        // not leave "a" behind.
        std::optional<std::string> folder;
        // Looked for in the error text of refused rows alone; the other outcomes must leave that
        // text empty.
        const char* errorHas; // for Refused
    };
    // "--folder=" is refused just as "--folder" without a value is, so an empty name never passes
    // for a folder. "--help-all" has a row of its own because QCommandLineParser's standard help
    // option would bring it in.
    const Case cases[] = {
        {{}, Outcome::Run, std::nullopt, ""},
        {{QStringLiteral("--folder"), QStringLiteral("/data/memos")},
         Outcome::Run,
         "/data/memos",
         ""},
        {{QStringLiteral("--folder=メモ")}, Outcome::Run, "メモ", ""},
        {{QStringLiteral("--help")}, Outcome::Answer, std::nullopt, ""},
        {{QStringLiteral("-h")}, Outcome::Answer, std::nullopt, ""},
        {{QStringLiteral("--version")}, Outcome::Answer, std::nullopt, ""},
        {{QStringLiteral("--bogus")}, Outcome::Refused, std::nullopt, "bogus"},
        {{QStringLiteral("--help-all")}, Outcome::Refused, std::nullopt, "help-all"},
        {{QStringLiteral("-x")}, Outcome::Refused, std::nullopt, "x"},
        {{QStringLiteral("--folder")}, Outcome::Refused, std::nullopt, "folder"},
        {{QStringLiteral("--folder=")}, Outcome::Refused, std::nullopt, "folder"},
        {{QStringLiteral("--folder"), QStringLiteral("a"), QStringLiteral("--folder"),
          QStringLiteral("b")},
         Outcome::Refused,
         std::nullopt,
         "more than once"},
        {{QStringLiteral("memo.txt")}, Outcome::Refused, std::nullopt, "memo.txt"},
        {{QStringLiteral("--folder"), QStringLiteral("a"), QStringLiteral("b")},
         Outcome::Refused,
         std::nullopt,
         "'b'"},
        // A bad argument is refused even beside --help: nothing half-understood runs.
        {{QStringLiteral("--help"), QStringLiteral("--bogus")},
         Outcome::Refused,
         std::nullopt,
         "bogus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        CommandLine commandLine;
        // The program's name goes first, as in argv; the rows leave it out.
        EXPECT_EQ(commandLine.Parse(QStringList{QStringLiteral("patapata-note")} + c.arguments),
                  c.outcome);
        EXPECT_EQ(commandLine.folder(), c.folder);
        if (c.outcome == Outcome::Refused)
            EXPECT_TRUE(commandLine.errorText().contains(QString::fromUtf8(c.errorHas)))
                << commandLine.errorText().toStdString();
        else
            EXPECT_TRUE(commandLine.errorText().isEmpty());
    }
}

TEST(CommandLine, FolderInputsAndAnswers)
{
    // QCoreApplication keeps referring to argc and argv while it lives, so they are declared
    // before it and outlive it. The name is an array because argv holds pointers to writable
    // characters.
    int argc = 1;
    char name[] = "app_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    CommandLine commandLine;
    ASSERT_EQ(commandLine.Parse({QStringLiteral("patapata-note"), QStringLiteral("--folder"),
                                 QStringLiteral("memos")}),
              Outcome::Run);
    const ProgramFolderInputs inputs = commandLine.FolderInputs();
    // The name is still relative here; ChooseProgramFolder is what joins it to the working folder.
    EXPECT_EQ(inputs.namedFolder, "memos");
    EXPECT_FALSE(inputs.executableFolder.empty());
    // Only the ending is compared, so the test holds for any install prefix.
    EXPECT_TRUE(inputs.installedBinFolder.ends_with("/bin")) << inputs.installedBinFolder;

    QCoreApplication::setApplicationVersion(QStringLiteral("9.8"));
    ASSERT_EQ(commandLine.Parse({QStringLiteral("patapata-note"), QStringLiteral("--version")}),
              Outcome::Answer);
    // The name is the one QCoreApplication took from argv[0], not the "patapata-note" given to
    // Parse.
    EXPECT_EQ(commandLine.Answer(), QStringLiteral("app_tests 9.8\n"));
    ASSERT_EQ(commandLine.Parse({QStringLiteral("patapata-note"), QStringLiteral("--help")}),
              Outcome::Answer);
    const QString help = commandLine.Answer();
    EXPECT_TRUE(help.contains(QStringLiteral("-h, --help"))) << help.toStdString();
    EXPECT_TRUE(help.contains(QStringLiteral("--folder <DIR>"))) << help.toStdString();
}

// Arguments are bytes: a folder's name need not be UTF-8, and is kept exactly.
// Qt's own options are skipped as QApplication takes them.
TEST(CommandLine, FolderIsTakenAsTheBytesGiven)
{
    struct Case
    {
        // Byte strings, not QString: a lone 0xE9 is not valid UTF-8 and would not survive the
        // conversion to QString and back.
        std::vector<std::string> arguments; // after the program's name
        Outcome outcome;
        std::optional<std::string> folder;
    };
    // A Qt option that takes a value must be skipped together with it, or "offscreen" would be
    // refused as a stray argument; "-reverse" stands alone and "-style=fusion" carries its value.
    // Skipping them must not hide a bad argument or "--help" that follows. "--" ends the options,
    // which makes "b" a stray argument. "%20" must come through as three characters, not be
    // decoded as in a URL.
    const Case cases[] = {
        {{"--folder", "caf\xe9"}, Outcome::Run, "caf\xe9"},
        {{"--folder=bes\xe9ide/memos"}, Outcome::Run, "bes\xe9ide/memos"},
        {{"--folder", "\xff\xfe"}, Outcome::Run, "\xff\xfe"},
        {{"--folder", "\xe3\x83\xa1\xe3\x83\xa2 %20"},
         Outcome::Run,
         "\xe3\x83\xa1\xe3\x83\xa2 %20"},
        {{"-platform", "offscreen", "--folder", "a"}, Outcome::Run, "a"},
        {{"--folder", "a", "--platform", "xcb", "-reverse", "-style=fusion"}, Outcome::Run, "a"},
        {{"-style", "fusion", "-qwindowtitle", "x"}, Outcome::Run, std::nullopt},
        {{"-platform", "offscreen", "--bogus"}, Outcome::Refused, std::nullopt},
        {{"caf\xe9"}, Outcome::Refused, std::nullopt},
        {{"--folder", "a", "--", "b"}, Outcome::Refused, std::nullopt},
        {{"-platform", "offscreen", "--help"}, Outcome::Answer, std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"patapata-note"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        std::string trace;
        // The arguments are joined as bytes for the failure message, which tells the rows apart.
        for (const std::string& a : c.arguments)
            trace += a + ' ';
        SCOPED_TRACE(trace);
        CommandLine commandLine;
        EXPECT_EQ(commandLine.Parse(arguments), c.outcome) << commandLine.errorText().toStdString();
        EXPECT_EQ(commandLine.folder(), c.folder);
    }
}

TEST(CommandLine, ExecutableFolderIsTheLinksBytes)
{
    test::TestFolder dir;
    // The link targets need not exist, since the folder is cut from the link's text and the file
    // is not opened.
    for (const std::string& target :
         {dir.file("bes\xe9ide/patapata-note"), dir.file("\xe3\x83\xa1\xe3\x83\xa2 %20/p"),
          std::string("/patapata-note")}) {
        SCOPED_TRACE(target);
        // symlink fails with EEXIST when the name is taken, so the link of the previous round has
        // to go first.
        dir.remove("exe");
        ASSERT_EQ(::symlink(target.c_str(), dir.file("exe").c_str()), 0);
        // Cuts the target before its last slash but keeps at least one character: for
        // "/patapata-note" the slash is at 0, max gives 1 and the folder is "/", not an empty
        // string.
        EXPECT_EQ(ExecutableFolder(dir.file("exe").c_str()),
                  target.substr(0, std::max<std::size_t>(target.find_last_of('/'), 1)));
    }
    // No link: no folder, never an empty one taken for the root.
    EXPECT_EQ(ExecutableFolder(dir.file("none").c_str()), "");
    // Without an argument it is asked about the running test program, which must have a folder.
    EXPECT_FALSE(ExecutableFolder().empty());
}

} // namespace
} // namespace patapata
