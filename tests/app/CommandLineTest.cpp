#include "app/CommandLine.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace patapata {
namespace {

using Outcome = CommandLine::Outcome;

TEST(CommandLine, OptionsAndBadArguments)
{
    struct Case
    {
        QStringList arguments; // after the program's name
        Outcome outcome;
        std::optional<std::string> folder;
        const char* errorHas; // for Refused
    };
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
    int argc = 1;
    char name[] = "app_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    CommandLine commandLine;
    ASSERT_EQ(commandLine.Parse({QStringLiteral("patapata-note"), QStringLiteral("--folder"),
                                 QStringLiteral("memos")}),
              Outcome::Run);
    const ProgramFolderInputs inputs = commandLine.FolderInputs();
    EXPECT_EQ(inputs.namedFolder, "memos");
    EXPECT_FALSE(inputs.executableFolder.empty());
    EXPECT_TRUE(inputs.installedBinFolder.ends_with("/bin")) << inputs.installedBinFolder;

    QCoreApplication::setApplicationVersion(QStringLiteral("9.8"));
    ASSERT_EQ(commandLine.Parse({QStringLiteral("patapata-note"), QStringLiteral("--version")}),
              Outcome::Answer);
    EXPECT_EQ(commandLine.Answer(), QStringLiteral("app_tests 9.8\n"));
    ASSERT_EQ(commandLine.Parse({QStringLiteral("patapata-note"), QStringLiteral("--help")}),
              Outcome::Answer);
    const QString help = commandLine.Answer();
    EXPECT_TRUE(help.contains(QStringLiteral("-h, --help"))) << help.toStdString();
    EXPECT_TRUE(help.contains(QStringLiteral("--folder <DIR>"))) << help.toStdString();
}

} // namespace
} // namespace patapata
