#include "gui/ProcessEditorLauncher.h"

#include "gui/EditorCommand.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace patapata {

namespace {

// A program named by a path is looked for there; a bare name on PATH.
QString findProgram(const QString& program)
{
    if (program.contains(QLatin1Char('/')))
        return IsExecutableFile(program) ? QFileInfo(program).absoluteFilePath() : QString();
    return QStandardPaths::findExecutable(program);
}

// An executable file the kernel runs itself: an ELF image, or a script that
// names its interpreter. Anything else fails to start without a shell.
bool isStartable(const QString& program)
{
    QFile file(program);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(4);
    return head == QByteArrayLiteral("\x7F"
                                     "ELF") ||
           head.startsWith("#!");
}

} // namespace

EditorLaunch PlanEditorLaunch(const QString& editorCommand, const QString& path,
                              const QString& lineNumber)
{
    EditorLaunch launch;
    EditorCommandLine line = EditorCommandFor(editorCommand, path);
    if (line.program.isEmpty())
        return launch;
    QString found = findProgram(line.program);
    // The Windows default editor: the desktop's application for text opens the file.
    if (found.isEmpty() &&
        line.program.compare(QStringLiteral("NOTEPAD.EXE"), Qt::CaseInsensitive) == 0) {
        launch.desktop = true;
        line.program = QStringLiteral("xdg-open");
        found = findProgram(line.program);
        line.arguments = QStringList{path}; // notepad's options mean nothing to xdg-open
    } else {
        line = EditorCommandAtLine(std::move(line), lineNumber);
    }
    launch.found = !found.isEmpty();
    launch.startable = launch.found && isStartable(found);
    launch.program = launch.found ? found : line.program;
    launch.arguments = line.arguments;
    return launch;
}

bool ProcessEditorLauncher::LaunchEditor(const std::string& editorCommand, const std::string& path,
                                         int line)
{
    const EditorLaunch launch =
        PlanEditorLaunch(QString::fromStdString(editorCommand), QString::fromStdString(path),
                         line > 0 ? QString::number(line) : QString());
    if (!launch.startable)
        return false;
    if (launch.desktop)
        return startOpener(launch, path);
    // No shell: the path reaches the editor as one argument, whatever it holds.
    return QProcess::startDetached(launch.program, launch.arguments);
}

ProcessEditorLauncher::~ProcessEditorLauncher()
{
    // The desktop's opener ends at once; one that runs the editor itself is
    // left to run (a QProcess destroyed kills it), past the program's end.
    for (QProcess* opener : m_openers.findChildren<QProcess*>(Qt::FindDirectChildrenOnly)) {
        QObject::disconnect(opener, nullptr, &m_openers, nullptr);
        if (opener->state() != QProcess::NotRunning && !opener->waitForFinished(kOpenerEndWaitMs))
            opener->setParent(nullptr);
    }
}

bool ProcessEditorLauncher::startOpener(const EditorLaunch& launch, const std::string& path)
{
    // Held by the launcher, which lets one still running at its end go on.
    auto* opener = new QProcess(&m_openers);
    opener->setProgram(launch.program);
    opener->setArguments(launch.arguments);
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardInputFile(QProcess::nullDevice());
    LateFailure failure{QFileInfo(launch.program).fileName().toStdString(), path, 0, {}};
    auto report = [failure, tell = lateFailureReport()](int exitCode, const QByteArray& said) {
        LateFailure told = failure;
        told.exitCode = exitCode;
        // The end of it, which names the reason; never more than a box holds.
        constexpr int kSaidBytes = 600;
        told.said = QString::fromLocal8Bit(said.right(kSaidBytes)).trimmed().toStdString();
        if (tell)
            tell(told);
    };
    QObject::connect(opener, &QProcess::finished, &m_openers,
                     [opener, report](int exitCode, QProcess::ExitStatus status) {
                         opener->deleteLater();
                         if (status == QProcess::NormalExit && exitCode == 0)
                             return;
                         report(status == QProcess::NormalExit ? exitCode : -1,
                                opener->readAllStandardError());
                     });
    QObject::connect(opener, &QProcess::errorOccurred, &m_openers,
                     [opener, report](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart)
                             return;
                         opener->deleteLater();
                         report(-1, opener->errorString().toUtf8());
                     });
    opener->start();
    return true;
}

} // namespace patapata
