#include "app/CommandLine.h"
#include "app/Program.h"
#include "gui/Form.h"
#include "gui/MainWindow.h"
#include "store/ProgramLock.h"

#include <QApplication>
#include <QCoreApplication>
#include <QProxyStyle>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

#ifdef PATAPATA_EXIT_AFTER_FIRST_PAINT
// Built into the start-up benchmark's copy of the program only: report the first painted frame of
// MAIN and end at once, so the time to a usable window can be measured from outside.
class FirstPaintExit : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            // Let the whole paint pass and its flush to the screen finish first.
            QTimer::singleShot(0, [] {
                std::fputs("first-paint\n", stdout);
                std::fflush(stdout);
                std::_Exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_seen = false;
};
#endif

} // namespace

int main(int argc, char** argv)
{
    // What the user typed is answered on the terminal before any window system
    // is touched, and a bad argument touches no file. The arguments are read as
    // the bytes they are: a folder's name need not be UTF-8.
    patapata::CommandLine commandLine;
    switch (commandLine.Parse(std::vector<std::string>(argv, argv + argc))) {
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

    const auto chosen = patapata::ChooseProgramFolder(commandLine.FolderInputs());
    const patapata::Status made = chosen ? patapata::MakeProgramFolder(*chosen) : chosen.error();
    if (!made) {
        const auto& error = made.error();
        std::string reason = error.path.empty() ? std::string() : error.path + ": ";
        reason += error.sysErrno ? std::strerror(error.sysErrno) : error.detail;
        std::fprintf(stderr, "patapata-note: cannot make the folder for the memos: %s\n",
                     reason.c_str());
        // A --folder the user typed is a bad argument, answered on the terminal.
        if (commandLine.folder())
            return 2;
        // Started from the desktop's menu, where nobody reads stderr.
        QApplication app(argc, argv);
        QApplication::setFont(patapata::MainWindow::gothicFont());
        patapata::showMessageBox(nullptr,
                                 QStringLiteral("ﾃﾞｰﾀﾌｫﾙﾀﾞを作成できないため起動できません"),
                                 QStringLiteral("Memo"));
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(PATAPATA_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(PATAPATA_APP_ID));
    QApplication::setFont(patapata::MainWindow::gothicFont());
    const std::string& folder = chosen->path;

    // Before any file is read: a second copy on this folder would hand out the
    // same memo numbers as the first.
    auto lock = patapata::ProgramLock::Acquire(folder);
    if (!lock) {
        const QString text = lock.error().code == patapata::ErrorCode::FileExists
                                 ? QStringLiteral("ぱたぱたノートは既に起動しています")
                                 : QStringLiteral("ﾛｯｸﾌｧｲﾙを開けないため起動できません");
        std::fprintf(stderr, "patapata-note: %s: %s\n", folder.c_str(),
                     lock.error().code == patapata::ErrorCode::FileExists
                         ? "another copy is running on this folder"
                         : "cannot open the lock file");
        patapata::showMessageBox(nullptr, text, QStringLiteral("Memo"));
        return 1;
    }

    QApplication::setStyle(new StartUpStyle);
    patapata::Program program(folder);
#ifdef PATAPATA_EXIT_AFTER_FIRST_PAINT
    FirstPaintExit firstPaint;
    program.window().installEventFilter(&firstPaint);
#endif
    program.StartUp();
    program.window().show();
    return app.exec();
}
