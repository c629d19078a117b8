// Two copies of the program, each a process of its own on Qt's offscreen
// platform with a program folder and a runtime folder of the test's own: a
// second start on the same folder brings the first copy's window forward, a
// start on another folder leaves it alone.
#include "app/RunningCopy.h"

#include "support/TestFolder.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace patapata {
namespace {

constexpr int WaitMs = 30000;

// One running copy, killed at the end: a refused start waits in its message box.
class Copy
{
public:
    Copy(const std::string& folder, const QProcessEnvironment& environment)
    {
        m_process.setProgram(QStringLiteral(PATAPATA_PROGRAM));
        m_process.setArguments({QStringLiteral("--folder"), QFile::decodeName(folder.c_str())});
        m_process.setProcessEnvironment(environment);
        m_process.start();
        m_started = m_process.waitForStarted(WaitMs);
    }
    ~Copy() { kill(); }

    bool started() const { return m_started; }

    // What it wrote on stderr once a line holds text, or all it wrote by then.
    QByteArray errorsOnceSaid(const QByteArray& text)
    {
        const QDeadlineTimer deadline(WaitMs);
        while (!m_errors.contains(text) && !deadline.hasExpired() &&
               m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(100);
            m_errors += m_process.readAllStandardError();
        }
        m_errors += m_process.readAllStandardError();
        return m_errors;
    }
    // Everything so far, without waiting.
    QByteArray errors()
    {
        m_errors += m_process.readAllStandardError();
        return m_errors;
    }

    void kill()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(WaitMs);
        }
    }

private:
    QProcess m_process;
    QByteArray m_errors;
    bool m_started = false;
};

const QByteArray Refused = "another copy is running on this folder";
const QByteArray BroughtForward = "its window was brought forward";
const QByteArray CameForward = "the window comes forward";

class SecondStartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(m_runtime.path()));
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                             QString::fromStdString(m_runtime.path()));
        m_environment.insert(QStringLiteral("DESKTOP_STARTUP_ID"),
                             QStringLiteral("test-launch_TIME1234"));
        m_a.makeFolder("memos");
        m_b.makeFolder("memos");
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", m_oldRuntime); }

    // A copy on the folder, once it serves its socket. A socket a killed copy
    // left behind refuses a connection; comparing inodes is not enough, as the
    // file system may hand the freed inode to the new socket.
    std::unique_ptr<Copy> startServing(const std::string& folder)
    {
        const QByteArray socket = QFile::encodeName(RunningCopy::SocketPath(folder));
        auto copy = std::make_unique<Copy>(folder, m_environment);
        EXPECT_TRUE(copy->started());
        const QDeadlineTimer deadline(WaitMs);
        while (!deadline.hasExpired()) {
            if (answers(socket))
                return copy;
            copy->errorsOnceSaid("\n"); // a copy that failed says why
            ::usleep(20000);
        }
        ADD_FAILURE() << "no socket: " << copy->errors().constData();
        return copy;
    }

    static bool answers(const QByteArray& path)
    {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        if (static_cast<size_t>(path.size()) >= sizeof address.sun_path)
            return false;
        std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        const bool connected =
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return connected;
    }

    test::TestFolder m_runtime;
    test::TestFolder m_a;
    test::TestFolder m_b;
    QProcessEnvironment m_environment;
    QByteArray m_oldRuntime;
};

TEST_F(SecondStartTest, TheSameFolderBringsTheFirstForwardAnotherFolderDoesNot)
{
    auto first = startServing(m_a.file("memos"));

    // Another folder: a copy of its own, which the first never hears of; a
    // start on that folder then reaches that copy alone.
    auto other = startServing(m_b.file("memos"));
    Copy onOther(m_b.file("memos"), m_environment);
    EXPECT_NE(onOther.errorsOnceSaid(BroughtForward).indexOf(Refused + "; " + BroughtForward), -1)
        << onOther.errors().constData();
    EXPECT_NE(other->errorsOnceSaid(CameForward).indexOf(CameForward), -1);
    EXPECT_EQ(first->errors().indexOf(CameForward), -1) << first->errors().constData();

    // The same folder: refused with its message, the first's window forward.
    Copy second(m_a.file("memos") + "/.", m_environment);
    EXPECT_NE(second.errorsOnceSaid(BroughtForward).indexOf(Refused + "; " + BroughtForward), -1)
        << second.errors().constData();
    EXPECT_NE(first->errorsOnceSaid(CameForward).indexOf(CameForward), -1)
        << first->errors().constData();
}

TEST_F(SecondStartTest, ACrashedCopysSocketNeverStopsAStart)
{
    auto crashed = startServing(m_a.file("memos"));
    crashed->kill(); // SIGKILL: its socket stays behind
    crashed.reset();

    auto next = startServing(m_a.file("memos"));
    Copy second(m_a.file("memos"), m_environment);
    EXPECT_NE(second.errorsOnceSaid(BroughtForward).indexOf(BroughtForward), -1)
        << second.errors().constData();
    EXPECT_NE(next->errorsOnceSaid(CameForward).indexOf(CameForward), -1);
}

} // namespace
} // namespace patapata
