// The installed program, started as a user starts it: with a private home, on
// Qt's offscreen platform. The program runs until it is ended, so a test waits
// for the files of its start-up and then kills it.
#include "support/TestFolder.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>

namespace patapata {
namespace {

namespace fs = std::filesystem;

// Every entry under a folder with its bytes ("<folder>" for a folder).
using Tree = std::map<std::string, std::string>;

Tree snapshot(const std::string& root)
{
    Tree tree;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        const std::string name = fs::relative(it->path(), root).string();
        if (it->is_directory()) {
            tree[name] = "<folder>";
        } else {
            std::ifstream in(it->path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            tree[name] = bytes.str();
        }
    }
    return tree;
}

std::vector<std::string> names(const Tree& tree)
{
    std::vector<std::string> out;
    for (const auto& entry : tree)
        out.push_back(entry.first);
    return out;
}

// The files a first start makes, relative to its folder.
const std::vector<std::string> FirstStartFiles = {"memo.ini", "memo.lock", "memodata",
                                                  "memodata/memo.csv"};

std::vector<std::string> under(const std::string& folder, std::vector<std::string> files)
{
    for (std::string& file : files)
        file = folder + "/" + file;
    return files;
}

class InstalledTree : public testing::Test
{
protected:
    InstalledTree() : m_prefixBefore(snapshot(PATAPATA_PREFIX))
    {
        dir.makeFolder("home");
        dir.makeFolder("cache");
        dir.makeFolder("runtime");
        ::chmod(dir.file("runtime").c_str(), 0700);
    }

    ~InstalledTree() override
    {
        for (auto& process : m_processes)
            process->kill();
        for (auto& process : m_processes)
            process->waitForFinished(10000);
        // Nothing was written beside the installed program.
        EXPECT_EQ(names(snapshot(PATAPATA_PREFIX)), names(m_prefixBefore));
    }

    QProcess& start(const QStringList& arguments,
                    const std::string& program = PATAPATA_INSTALLED_PROGRAM)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), QString::fromStdString(dir.file("home")));
        env.remove(QStringLiteral("XDG_DATA_HOME"));
        if (!xdgDataHome.empty())
            env.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(xdgDataHome));
        // Qt's and fontconfig's own files stay out of the home folder under test.
        env.insert(QStringLiteral("XDG_CACHE_HOME"), QString::fromStdString(dir.file("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(dir.file("runtime")));
        // So does the base of the log's merge, which each catalogue keeps there.
        env.insert(QStringLiteral("XDG_STATE_HOME"), QString::fromStdString(dir.file("state")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (noDisplay) {
            // A terminal with no window system: a GUI application could not start.
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            env.remove(QStringLiteral("DISPLAY"));
            env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        }
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(QString::fromStdString(dir.path()));
        process->start(QString::fromStdString(program), arguments);
        EXPECT_TRUE(process->waitForStarted(30000)) << program;
        m_processes.push_back(std::move(process));
        return *m_processes.back();
    }

    // Waits (without a time limit of the test's own) until the start-up has made
    // its last file, or the program has ended.
    static bool waitForFile(QProcess& process, const std::string& path)
    {
        for (int i = 0; i < 1200; ++i) {
            if (fs::exists(path))
                return true;
            if (process.state() == QProcess::NotRunning)
                return fs::exists(path);
            process.waitForFinished(50);
        }
        return false;
    }

    // Waits as waitForFile does until a folder holds count files named with prefix
    // (a temporary beside them, being written, is not one).
    static bool waitForFiles(QProcess& process, const std::string& folder, std::size_t count,
                             const std::string& prefix)
    {
        for (int i = 0; i < 1200; ++i) {
            std::size_t files = 0;
            for (const auto& entry : snapshot(folder))
                files += entry.first.rfind(prefix, 0) == 0 && entry.second != "<folder>";
            if (files >= count)
                return files == count;
            process.waitForFinished(50);
        }
        return false;
    }

    static bool waitForStderr(QProcess& process, const QString& text)
    {
        QString seen;
        for (int i = 0; i < 1200 && !seen.contains(text); ++i) {
            process.waitForReadyRead(50);
            seen += QString::fromLocal8Bit(process.readAllStandardError());
        }
        return seen.contains(text);
    }

    test::TestFolder dir;
    std::string xdgDataHome; // unset when empty
    bool noDisplay = false;  // start as from a terminal with no window system

private:
    Tree m_prefixBefore;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

TEST_F(InstalledTree, KeepsItsFilesInTheUsersDataFolderAndOneCopyRunsOnIt)
{
    const std::string folder = ".local/share/patapata-note";
    QProcess& first = start({});
    ASSERT_TRUE(waitForFile(first, dir.file("home/" + folder + "/memodata/memo.csv")));
    ASSERT_EQ(first.state(), QProcess::Running);

    std::vector<std::string> expected = {".local", ".local/share", folder};
    for (const std::string& file : under(folder, FirstStartFiles))
        expected.push_back(file);
    std::sort(expected.begin(), expected.end());
    const Tree home = snapshot(dir.file("home"));
    EXPECT_EQ(names(home), expected);
    struct stat st;
    ASSERT_EQ(::stat(dir.file("home/" + folder).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A second start on the same folder is refused before it reads a file.
    QProcess& second = start({});
    EXPECT_TRUE(waitForStderr(second, QStringLiteral("another copy is running")));
    second.kill();
    second.waitForFinished(10000);
    EXPECT_EQ(snapshot(dir.file("home")), home);

    // Another folder runs beside it, made when missing.
    QProcess& named = start({QStringLiteral("--folder"), QStringLiteral("named/memos")});
    ASSERT_TRUE(waitForFile(named, dir.file("named/memos/memodata/memo.csv")));
    EXPECT_EQ(named.state(), QProcess::Running);
    EXPECT_EQ(names(snapshot(dir.file("named/memos"))), FirstStartFiles);
    EXPECT_EQ(snapshot(dir.file("home")), home);

    // Each catalogue keeps this machine's name for it in the state folder,
    // outside the folder a sync engine shares: one file each, two names.
    ASSERT_TRUE(waitForFiles(named, dir.file("state/patapata-note"), 2, "machine-"));
    std::set<std::string> machines;
    for (const auto& [name, bytes] : snapshot(dir.file("state/patapata-note"))) {
        EXPECT_EQ(name.substr(0, 8), "machine-");
        ASSERT_EQ(bytes.size(), 9u);
        machines.insert(bytes);
    }
    EXPECT_EQ(machines.size(), 2u);
}

TEST_F(InstalledTree, FollowsXdgDataHome)
{
    xdgDataHome = dir.file("data");
    QProcess& process = start({});
    ASSERT_TRUE(waitForFile(process, dir.file("data/patapata-note/memodata/memo.csv")));
    EXPECT_EQ(names(snapshot(dir.file("data/patapata-note"))), FirstStartFiles);
    EXPECT_TRUE(snapshot(dir.file("home")).empty());
}

TEST_F(InstalledTree, CopyTakenOutOfTheInstallKeepsItsFilesBesideItself)
{
    dir.makeFolder("stick");
    fs::copy_file(PATAPATA_INSTALLED_PROGRAM, dir.file("stick/patapata-note"));
    QProcess& process = start({}, dir.file("stick/patapata-note"));
    ASSERT_TRUE(waitForFile(process, dir.file("stick/memodata/memo.csv")));
    std::vector<std::string> expected = FirstStartFiles;
    expected.push_back("patapata-note");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names(snapshot(dir.file("stick"))), expected);
    EXPECT_TRUE(snapshot(dir.file("home")).empty());
}

TEST_F(InstalledTree, BadArgumentEndsWithStatusTwoAndTouchesNothing)
{
    dir.write("a-file", "x");
    const QStringList cases[] = {
        {QStringLiteral("--bogus")},
        {QStringLiteral("--folder")},
        {QStringLiteral("memo.txt")},
        {QStringLiteral("--folder"), QStringLiteral("a-file")},
        {QStringLiteral("--folder"), QStringLiteral("a-file/sub")},
        {QStringLiteral("--folder"), QStringLiteral("a"), QStringLiteral("extra")},
        {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--bogus")},
    };
    const Tree before = snapshot(dir.path());
    // The command line is read before any window system: a terminal with no
    // display gets the same answer.
    for (const bool display : {true, false}) {
        noDisplay = !display;
        for (const QStringList& arguments : cases) {
            SCOPED_TRACE((display ? "with a display: " : "with no display: ") +
                         arguments.join(u' ').toStdString());
            QProcess& process = start(arguments);
            ASSERT_TRUE(process.waitForFinished(60000));
            EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(process.exitCode(), 2);
            const QString error = QString::fromLocal8Bit(process.readAllStandardError());
            EXPECT_TRUE(error.contains(QStringLiteral("patapata-note: "))) << error.toStdString();
            EXPECT_EQ(names(snapshot(dir.path())), names(before));
        }
    }
}

TEST_F(InstalledTree, FolderNamedInBytesThatAreNotUtf8IsThatFolder)
{
    // Through a shell: a QProcess argument is text and cannot hold the byte.
    QProcess& process = start({QStringLiteral("-c"),
                               QStringLiteral("exec \"$0\" --folder \"$(printf 'caf\\351')\""),
                               QStringLiteral(PATAPATA_INSTALLED_PROGRAM)},
                              "/bin/sh");
    ASSERT_TRUE(waitForFile(process, dir.file("caf\xe9/memodata/memo.csv")));
    EXPECT_EQ(process.state(), QProcess::Running);
    EXPECT_EQ(names(snapshot(dir.file("caf\xe9"))), FirstStartFiles);
    // Not a name decoded and encoded again.
    EXPECT_FALSE(dir.exists("caf\xef\xbf\xbd"));
    EXPECT_FALSE(dir.exists("caf"));
}

TEST_F(InstalledTree, AnswersVersionAndHelp)
{
    for (const bool display : {true, false}) {
        SCOPED_TRACE(display ? "with a display" : "with no display");
        noDisplay = !display;
        QProcess& version = start({QStringLiteral("--version")});
        ASSERT_TRUE(version.waitForFinished(60000));
        EXPECT_EQ(version.exitCode(), 0);
        EXPECT_EQ(version.readAllStandardOutput().trimmed(),
                  QByteArray("patapata-note " PATAPATA_VERSION));

        QProcess& help = start({QStringLiteral("--help")});
        ASSERT_TRUE(help.waitForFinished(60000));
        EXPECT_EQ(help.exitCode(), 0);
        EXPECT_TRUE(help.readAllStandardOutput().contains("--folder <DIR>"));
        EXPECT_TRUE(snapshot(dir.file("home")).empty());
    }
}

} // namespace
} // namespace patapata

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
