#include "app/CommandLine.h"
#include "app/Program.h"
#include "app/RunningCopy.h"
#include "gui/Form.h"
#include "gui/MainWindow.h"
#include "gui/QtTexts.h"
#include "store/os/ProgramLock.h"

#include <QApplication>
#include <QCoreApplication>
#include <QProxyStyle>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// The platform's style, except that the menu bar's overflow arrow (never shown:
// the bar holds three entries) comes without loading an icon file, which would
// make Qt load every image format plugin during the start-up.
class StartUpStyle : public QProxyStyle
{
public:
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option,
                       const QWidget* widget) const override
    {
        if (icon == SP_ToolBarHorizontalExtensionButton)
            return {};
        return QProxyStyle::standardIcon(icon, option, widget);
    }
};

// What every QApplication of the program is given before it shows anything.
// Qt's own texts come before the first box (InstallJapaneseQtTexts): the main
// window's first paint has none of them.
void setUpApplication()
{
    QApplication::setApplicationVersion(QStringLiteral(PATAPATA_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(PATAPATA_APP_ID));
    QApplication::setFont(patapata::MainWindow::gothicFont());
}

// Answers on the terminal what the command line asks for besides a run: the
// exit status, or none when the program is to run.
std::optional<int> answerCommandLine(patapata::CommandLine::Outcome outcome,
                                     const patapata::CommandLine& commandLine, int argc,
                                     char** argv)
{
    switch (outcome) {
    case patapata::CommandLine::Outcome::Run:
        break;
    case patapata::CommandLine::Outcome::Answer: {
        QCoreApplication answering(argc, argv);
        QCoreApplication::setApplicationVersion(QStringLiteral(PATAPATA_VERSION));
        std::fputs(qPrintable(commandLine.Answer()), stdout);
        return 0;
    }
    case patapata::CommandLine::Outcome::Refused:
        std::fprintf(stderr,
                     "patapata-note: %s\nTry 'patapata-note --help' for more information.\n",
                     qPrintable(commandLine.errorText()));
        return 2;
    }
    return std::nullopt;
}

// Says why the program folder could not be made; returns the exit status.
int refuseFolder(const patapata::Error& error, const patapata::CommandLine& commandLine, int argc,
                 char** argv)
{
    std::string reason = error.path.empty() ? std::string() : error.path + ": ";
    reason += error.sysErrno ? std::strerror(error.sysErrno) : error.detail;
    std::fprintf(stderr, "patapata-note: cannot make the folder for the memos: %s\n",
                 reason.c_str());
    // A --folder the user typed is a bad argument, answered on the terminal.
    if (commandLine.folder())
        return 2;
    // Started from the desktop's menu, where nobody reads stderr.
    QApplication app(argc, argv);
    setUpApplication();
    patapata::InstallJapaneseQtTexts();
    patapata::ShowMessageBox(nullptr, QStringLiteral("ﾃﾞｰﾀﾌｫﾙﾀﾞを作成できないため起動できません"),
                             QStringLiteral("Memo"));
    return 1;
}

// Says why the program lock could not be taken, after bringing the running
// copy's window forward when that is why; returns the exit status.
int refuseLock(const patapata::Error& error, const std::string& folder,
               const patapata::Activation& activation)
{
    const bool running = error.is(patapata::ErrorCode::LockHeld);
    // The running copy's window comes forward first; the message then tells why.
    const bool cameForward = running && patapata::RunningCopy::AskToComeForward(folder, activation);
    const QString text = running ? QStringLiteral("ぱたぱたノートは既に起動しています")
                                 : QStringLiteral("ﾛｯｸﾌｧｲﾙを開けないため起動できません");
    std::fprintf(stderr, "patapata-note: %s: %s\n", folder.c_str(),
                 !running      ? "cannot open the lock file"
                 : cameForward ? "another copy is running on this folder; its window was "
                                 "brought forward"
                               : "another copy is running on this folder");
    patapata::InstallJapaneseQtTexts();
    patapata::ShowMessageBox(nullptr, text, QStringLiteral("Memo"));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    // What the user typed is answered on the terminal before any window system
    // is touched, and a bad argument touches no file. The arguments are read as
    // the bytes they are: a folder's name need not be UTF-8.
    patapata::CommandLine commandLine;
    const auto outcome = commandLine.Parse(std::vector<std::string>(argv, argv + argc));
    if (const std::optional<int> answered = answerCommandLine(outcome, commandLine, argc, argv))
        return *answered;
    const auto chosen = patapata::ChooseProgramFolder(commandLine.FolderInputs());
    const patapata::Status made = chosen ? patapata::MakeProgramFolder(*chosen) : chosen.error();
    if (!made)
        return refuseFolder(made.error(), commandLine, argc, argv);

    // Before the application takes them from the environment.
    const patapata::Activation activation = patapata::TakeActivation();
    QApplication app(argc, argv);
    setUpApplication();

    const std::string& folder = chosen->path;

    // Before any file is read: a second copy on this folder would hand out the
    // same memo numbers as the first.
    auto lock = patapata::ProgramLock::Acquire(folder);
    if (!lock)
        return refuseLock(lock.error(), folder, activation);

    QApplication::setStyle(new StartUpStyle);
    patapata::Program program(folder);

    // A second start on this folder brings this window forward; without the
    // socket it only shows its message. Set up once the rows are shown, as
    // Qt's own texts are: the first paint needs neither.
    patapata::RunningCopy runningCopy;
    QObject::connect(&runningCopy, &patapata::RunningCopy::comeForward, &program.window(),
                     [&program](const patapata::Activation& launched) {
                         std::fputs("patapata-note: a second start on this folder: the window "
                                    "comes forward\n",
                                    stderr);
                         patapata::BringForward(&program.window(), launched);
                     });
    QObject::connect(&program.window(), &patapata::MainWindow::startUpShown, &runningCopy,
                     [&runningCopy, &folder] {
                         patapata::InstallJapaneseQtTexts();
                         if (!runningCopy.Serve(folder))
                             std::fprintf(stderr,
                                          "patapata-note: %s: cannot listen for a second start\n",
                                          qPrintable(patapata::RunningCopy::SocketPath(folder)));
                     });
    program.StartUpListFirst();
    program.window().show();
    return app.exec();
}
