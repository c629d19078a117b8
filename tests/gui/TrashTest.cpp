// The freedesktop.org trash through QFile::moveToTrash, on a private XDG_DATA_HOME.
#include "gui/FreedesktopTrash.h"
#include "support/Bytes.h"
#include "support/TestFolder.h"

#include <QByteArray>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <set>
#include <string>

namespace patapata {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path)
{
    return test::ReadBytes(path.string()).value_or("");
}

void Write(const fs::path& path, std::string_view bytes)
{
    test::WriteBytes(path.string(), bytes);
}

// A temporary folder as XDG_DATA_HOME and HOME while it lives; the old values
// come back after. The home lies on the memos' disk: the home trash takes
// files from that disk only.
class PrivateDataHome
{
public:
    PrivateDataHome()
    {
        m_dir.makeFolder("home");
        m_oldData = swap("XDG_DATA_HOME", root() / "data");
        m_oldHome = swap("HOME", root() / "home");
    }
    ~PrivateDataHome()
    {
        restore("XDG_DATA_HOME", m_oldData);
        restore("HOME", m_oldHome);
    }

    fs::path root() const { return m_dir.path(); }

private:
    static std::optional<std::string> swap(const char* name, const fs::path& value)
    {
        const char* old = std::getenv(name);
        std::optional<std::string> kept;
        if (old)
            kept = old;
        setenv(name, value.c_str(), 1);
        return kept;
    }
    static void restore(const char* name, const std::optional<std::string>& old)
    {
        if (old)
            setenv(name, old->c_str(), 1);
        else
            unsetenv(name);
    }

    const test::TestFolder m_dir;
    std::optional<std::string> m_oldData;
    std::optional<std::string> m_oldHome;
};

TEST(FreedesktopTrash, DeletedMemoLiesInTheTrashWithItsOldPath)
{
    PrivateDataHome home;
    // A folder name a file manager must percent-encode.
    const fs::path folder = home.root() / "メモ 帳" / "memodata";
    fs::create_directories(folder);
    const fs::path memo = folder / "2.txt";
    Write(memo, "memo 2\r\n");

    // The data folder need not exist yet: a desktop makes it on first use.
    FreedesktopTrash trash;
    ASSERT_TRUE(trash.MoveToTrash(memo.string()));
    EXPECT_FALSE(fs::exists(memo));
    // A second memo of the same name does not overwrite the first.
    Write(memo, "again\r\n");
    ASSERT_TRUE(trash.MoveToTrash(memo.string()));
    EXPECT_FALSE(fs::exists(memo));

    // Each file lies in the trash with a .trashinfo of the same name naming its old path.
    const fs::path trashDir = home.root() / "data" / "Trash";
    std::multiset<std::string> contents;
    for (const auto& entry : fs::directory_iterator(trashDir / "files")) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        contents.insert(ReadAll(entry.path()));
        const std::string info = ReadAll(trashDir / "info" / (name + ".trashinfo"));
        EXPECT_EQ(info.rfind("[Trash Info]\n", 0), 0u) << info;
        const std::size_t at = info.find("\nPath=");
        ASSERT_NE(at, std::string::npos) << info;
        const std::size_t end = info.find('\n', at + 1);
        const QByteArray encoded = QByteArray::fromStdString(info.substr(at + 6, end - at - 6));
        EXPECT_EQ(QUrl::fromPercentEncoding(encoded).toStdString(), memo.string());
    }
    EXPECT_EQ(contents, (std::multiset<std::string>{"memo 2\r\n", "again\r\n"}));
}

TEST(FreedesktopTrash, WhereNoTrashCanBeMadeTheFileStays)
{
    for (const char* blocked : {"data", "data/Trash"}) {
        SCOPED_TRACE(blocked);
        PrivateDataHome home;
        // A file where a folder of the trash should be: no trash can be made.
        Write(home.root() / blocked, "x");
        const fs::path memo = home.root() / "2.txt";
        Write(memo, "memo 2\r\n");

        // Run where Qt would put the file when it finds no trash.
        const fs::path work = home.root() / "work";
        fs::create_directories(work);
        const fs::path oldWork = fs::current_path();
        fs::current_path(work);
        FreedesktopTrash trash;
        EXPECT_FALSE(trash.MoveToTrash(memo.string()));
        fs::current_path(oldWork);
        EXPECT_EQ(ReadAll(memo), "memo 2\r\n");
        EXPECT_FALSE(fs::exists(work / "files"));
        EXPECT_FALSE(trash.MoveToTrash((home.root() / "missing.txt").string()));
    }
}

} // namespace
} // namespace patapata
