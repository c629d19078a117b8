// The local socket through which a second start asks the running copy on its
// folder to come forward: served here, asked from another thread as a second
// process would.
#include "app/RunningCopy.h"

#include "store/os/LocalSocket.h"
#include "support/ForwardingFileSystem.h"
#include "support/TestFolder.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <vector>

namespace patapata {
namespace {

class RunningCopyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        // A runtime folder of the test's own, as the desktop makes it: 0700.
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(m_runtime.path()));
        m_folder.makeFolder("memos");
        m_other.makeFolder("memos");
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", m_oldRuntime); }

    std::string folder() const { return m_folder.file("memos"); }

    // Asks from another thread, serving this one's events meanwhile, as the
    // running copy's loop does.
    bool ask(const std::string& programFolder, const Activation& activation = {},
             FileSystem& fs = FileSystem::Real())
    {
        auto asked = std::async(std::launch::async, [&] {
            return RunningCopy::AskToComeForward(programFolder, activation, 5000, fs);
        });
        while (asked.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return asked.get();
    }

    test::TestFolder m_runtime;
    test::TestFolder m_folder;
    test::TestFolder m_other;
    QByteArray m_oldRuntime;
};

TEST_F(RunningCopyTest, ASecondStartOnTheSameFolderIsHeardWithItsActivation)
{
    RunningCopy running;
    ASSERT_TRUE(running.Serve(folder()));
    std::vector<Activation> heard;
    QObject::connect(&running, &RunningCopy::comeForward,
                     [&heard](const Activation& activation) { heard.push_back(activation); });

    // The same folder however it is spelled: through a link, with "/." on it.
    ASSERT_EQ(::symlink(folder().c_str(), m_other.file("link").c_str()), 0);
    struct Case
    {
        std::string spelling;
        Activation sent;
        Activation received;
    };
    const Case cases[] = {
        {folder(),
         {"kwin-1234-5_TIME987654", "wl-token-1"},
         {"kwin-1234-5_TIME987654", "wl-token-1"}},
        {m_other.file("link"), {}, {}},
        // Bytes that would end the request or reach the window system as controls are dropped.
        {folder() + "/.",
         {"id\tone\nX", "tok\x01"
                        "en"},
         {"idoneX", "token"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spelling);
        heard.clear();
        EXPECT_TRUE(ask(c.spelling, c.sent));
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].startupId, c.received.startupId);
        EXPECT_EQ(heard[0].token, c.received.token);
    }

    // The socket is the user's alone.
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(RunningCopy::SocketPath(folder())).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// What a caller that connects itself and sends bytes hears before the running
// copy closes the connection, serving this thread's events meanwhile.
std::string answerTo(const std::string& socketPath, const std::string& bytes)
{
    const auto deadline = LocalSocket::Clock::now() + std::chrono::seconds(10);
    Result<LocalSocket> caller = LocalSocket::Connect(socketPath, deadline);
    EXPECT_TRUE(caller.ok());
    if (!caller)
        return "(no connection)";
    (void)caller.value().Send(bytes, deadline); // refused halfway when too long
    std::string answer;
    while (LocalSocket::Clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (caller.value().Receive(answer, 64) == LocalSocket::Received::Closed)
            return answer;
    }
    ADD_FAILURE() << "the connection was never closed";
    return answer;
}

// A caller that is no second start, or one that stays silent, is dropped
// unanswered, and never stops the copy from hearing the next start.
TEST_F(RunningCopyTest, WhatIsNoRequestIsDroppedAndTheNextStartIsHeard)
{
    auto running = std::make_unique<RunningCopy>();
    ASSERT_TRUE(running->Serve(folder()));
    int heard = 0;
    QObject::connect(running.get(), &RunningCopy::comeForward, [&heard] { ++heard; });
    const std::string path = QFile::encodeName(RunningCopy::SocketPath(folder())).toStdString();

    struct Case
    {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"says nothing: dropped once waited for long enough", ""},
        {"another word", "backward\tid\ttoken\n"},
        {"a field short", "forward\tid\n"},
        {"a field over", "forward\tid\ttoken\tmore\n"},
        {"a line longer than a request", std::string(5000, 'x') + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(answerTo(path, c.bytes), "");
        EXPECT_EQ(heard, 0);
    }

    // One that connects and says nothing, still there while the start asks.
    Result<LocalSocket> silent =
        LocalSocket::Connect(path, LocalSocket::Clock::now() + std::chrono::seconds(5));
    ASSERT_TRUE(silent.ok());
    EXPECT_TRUE(ask(folder()));
    EXPECT_EQ(heard, 1);

    // The socket goes with the copy.
    running.reset();
    struct stat st = {};
    EXPECT_NE(::lstat(path.c_str(), &st), 0);
}

TEST_F(RunningCopyTest, ACopyOnAnotherFolderIsNeverAsked)
{
    RunningCopy running;
    ASSERT_TRUE(running.Serve(folder()));
    int heard = 0;
    QObject::connect(&running, &RunningCopy::comeForward, [&heard] { ++heard; });

    EXPECT_NE(RunningCopy::SocketPath(m_other.file("memos")), RunningCopy::SocketPath(folder()));
    EXPECT_FALSE(ask(m_other.file("memos")));
    EXPECT_FALSE(ask(m_other.file("no such folder")));
    EXPECT_EQ(heard, 0);
}

TEST_F(RunningCopyTest, WhatADeadCopyLeftNeverStopsAStart)
{
    const QByteArray path = QFile::encodeName(RunningCopy::SocketPath(folder()));
    // A crashed copy's socket (bound, nobody listening), and a plain file.
    const auto deadSocket = [&path] {
        const int dead = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(dead, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        ASSERT_LT(static_cast<size_t>(path.size()), sizeof address.sun_path);
        std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
        ASSERT_EQ(::bind(dead, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(dead);
    };
    const auto plainFile = [&path] {
        QFile file(QFile::decodeName(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    for (const auto& leave :
         {std::function<void()>(deadSocket), std::function<void()>(plainFile)}) {
        ::unlink(path.constData());
        leave();
        EXPECT_FALSE(ask(folder()));

        RunningCopy next;
        ASSERT_TRUE(next.Serve(folder()));
        int heard = 0;
        QObject::connect(&next, &RunningCopy::comeForward, [&heard] { ++heard; });
        EXPECT_TRUE(ask(folder()));
        EXPECT_EQ(heard, 1);
    }
}

// Says a path is another user's, as a neighbour's folder would be.
class ForeignPath : public test::ForwardingFileSystem
{
public:
    explicit ForeignPath(std::string path) : m_path(std::move(path)) {}
    int lstat(const std::string& path, struct stat& st) override
    {
        const int e = ForwardingFileSystem::lstat(path, st);
        if (e == 0 && path == m_path)
            st.st_uid = ::geteuid() + 1;
        return e;
    }

private:
    std::string m_path;
};

// Without a runtime folder the socket goes to a private folder of the user's in
// the temporary folder, everyone's: whatever a neighbour put at its name first
// is passed over, never used, and the second start is still heard.
TEST_F(RunningCopyTest, WithoutARuntimeFolderTheSocketIsInAPrivateFolderOfTheUsers)
{
    const QByteArray oldTemp = qgetenv("TMPDIR");
    test::TestFolder temp;
    ASSERT_EQ(::chmod(temp.path().c_str(), 01777), 0); // as /tmp is
    qputenv("TMPDIR", QByteArray::fromStdString(temp.path()));
    qunsetenv("XDG_RUNTIME_DIR");
    const std::string own = temp.file("patapata-note-" + std::to_string(::geteuid()));
    struct Case
    {
        const char* name;
        std::function<void()> plant;
        std::string foreign; // a path the file system says is another user's
    };
    const Case cases[] = {
        {"nothing there", [] {}, ""},
        {"a folder of the user's open to all", [&] { ASSERT_EQ(::mkdir(own.c_str(), 0777), 0); },
         ""},
        {"another user's folder", [&] { ASSERT_EQ(::mkdir(own.c_str(), 0700), 0); }, own},
        {"a link to a folder",
         [&] {
             temp.makeFolder("elsewhere");
             ASSERT_EQ(::symlink(temp.file("elsewhere").c_str(), own.c_str()), 0);
         },
         ""},
        {"a file", [&] { temp.write(own.substr(temp.path().size() + 1), "x"); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& name : temp.names())
            std::filesystem::remove_all(temp.file(name));
        c.plant();
        ForeignPath fs(c.foreign);
        RunningCopy running(nullptr, fs);
        ASSERT_TRUE(running.Serve(folder()));
        int heard = 0;
        QObject::connect(&running, &RunningCopy::comeForward, [&heard] { ++heard; });
        EXPECT_TRUE(ask(folder(), {}, fs));
        EXPECT_EQ(heard, 1);

        const std::string path =
            QFile::encodeName(RunningCopy::SocketPath(folder(), fs)).toStdString();
        const std::string socketFolder = path.substr(0, path.rfind('/'));
        EXPECT_EQ(socketFolder.rfind(own, 0), 0u) << path;
        if (!c.foreign.empty() || c.name == std::string("a link to a folder") ||
            c.name == std::string("a file")) {
            EXPECT_NE(socketFolder, own);
        }
        struct stat st = {};
        ASSERT_EQ(::lstat(socketFolder.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_TRUE(temp.names("elsewhere").empty());
    }
    qputenv("TMPDIR", oldTemp);
}

// A runtime folder (or a temporary folder) whose path leaves no room for the
// socket's name in a socket's address: a shorter place is taken.
TEST_F(RunningCopyTest, AFolderTooLongForASocketsNameGivesWayToAShorterOne)
{
    const QByteArray oldTemp = qgetenv("TMPDIR");
    std::string deep = m_runtime.path();
    while (deep.size() < 120) {
        deep += "/deeper-folder";
        ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
    }
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(deep));
    qputenv("TMPDIR", QByteArray::fromStdString(deep));
    RunningCopy running;
    ASSERT_TRUE(running.Serve(folder()));
    int heard = 0;
    QObject::connect(&running, &RunningCopy::comeForward, [&heard] { ++heard; });
    EXPECT_TRUE(ask(folder()));
    EXPECT_EQ(heard, 1);
    const QByteArray path = QFile::encodeName(RunningCopy::SocketPath(folder()));
    EXPECT_LT(static_cast<std::size_t>(path.size()), sizeof(sockaddr_un::sun_path));
    qputenv("TMPDIR", oldTemp);
    // The fallback in /tmp is the user's own: left for the next run, as a runtime folder is.
}

TEST(ActivationTest, TheTokenIsHandedOnOnceAndTheStartupIdStaysForTheOwnMessage)
{
    qputenv("DESKTOP_STARTUP_ID", "launcher-42_TIME1000");
    qputenv("XDG_ACTIVATION_TOKEN", "token-7");
    const Activation taken = TakeActivation();
    EXPECT_EQ(taken.startupId, "launcher-42_TIME1000");
    EXPECT_EQ(taken.token, "token-7");
    EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"));
    EXPECT_EQ(qgetenv("DESKTOP_STARTUP_ID"), "launcher-42_TIME1000");
    qunsetenv("DESKTOP_STARTUP_ID");
}

} // namespace
} // namespace patapata
