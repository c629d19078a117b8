// The freedesktop.org trash, on a private XDG_DATA_HOME and HOME.
#include "app/FreedesktopTrash.h"
#include "store/os/UserFolders.h"
#include "support/Bytes.h"
#include "support/FaultyFileSystem.h"
#include "support/TestFolder.h"

#include <QByteArray>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>

namespace patapata {
namespace {

// The rule the program gives its trash.
std::string DataHome()
{
    return UserDataHome();
}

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
    const test::TestFolder& dir() const { return m_dir; }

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
    const fs::path folder = home.root() / "メモ 帳%20x" / "memodata";
    fs::create_directories(folder);
    const fs::path memo = folder / "2.txt";
    Write(memo, "memo 2\r\n");

    // The data folder need not exist yet: a desktop makes it on first use.
    FreedesktopTrash trash(DataHome);
    ASSERT_TRUE(trash.MoveToTrash(memo.string()).trashed);
    EXPECT_FALSE(fs::exists(memo));
    // A second memo of the same name does not overwrite the first.
    Write(memo, "again\r\n");
    ASSERT_TRUE(trash.MoveToTrash(memo.string()).trashed);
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
        FreedesktopTrash trash(DataHome);
        EXPECT_FALSE(trash.MoveToTrash(memo.string()).trashed);
        fs::current_path(oldWork);
        EXPECT_EQ(ReadAll(memo), "memo 2\r\n");
        EXPECT_FALSE(fs::exists(work / "files"));
        EXPECT_FALSE(trash.MoveToTrash((home.root() / "missing.txt").string()).trashed);
    }
}

// Paths in the folder other lie on a disk of their own; the rest, the home
// included, on another.
FreedesktopTrash::DiskOf TwoDisks(const fs::path& other)
{
    return [other = fs::weakly_canonical(other).string()](
               const std::string& path) -> std::optional<std::uint64_t> {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0)
            return std::nullopt;
        return path == other || path.starts_with(other + "/") ? 2 : 1;
    };
}

// Path= of a .trashinfo, decoded to bytes; what is left of the file otherwise.
std::string InfoPath(const std::string& info)
{
    EXPECT_EQ(info.rfind("[Trash Info]\n", 0), 0u) << info;
    const std::size_t at = info.find("\nPath=");
    if (at == std::string::npos)
        return "<no Path=>";
    const std::size_t end = info.find('\n', at + 1);
    const std::string escaped = info.substr(at + 6, end - at - 6);
    // Only the characters a URI leaves plain, and escapes.
    EXPECT_EQ(escaped.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                        "0123456789/-_.!~*'()%"),
              std::string::npos)
        << escaped;
    EXPECT_NE(info.find("\nDeletionDate="), std::string::npos) << info;
    return QByteArray::fromPercentEncoding(QByteArray::fromStdString(escaped)).toStdString();
}

// Whatever the trash folders are, a delete returns (a loop would hang the test),
// and the file is either in a trash with its info, or still where it was.
TEST(FreedesktopTrash, EveryTrashFolderAsItCanBe)
{
    const std::string uid = std::to_string(::getuid());
    using Setup = std::function<void(const test::TestFolder&)>;
    struct Case
    {
        const char* what;
        std::string memoFolder; // relative to the root
        Setup setup;
        const char* xdgDataHome; // nullptr: <root>/data
        bool trashed;            // else refused with why
        std::string trashFolder; // where it went, relative to the root
        std::string infoPath;    // Path=, relative to the root when absolute
        bool absolute;           // whether Path= is absolute
        MemoTrash::Refusal why;
    };
    const auto none = [](const test::TestFolder&) {};
    const auto file = [](const char* relative) {
        return [relative](const test::TestFolder& d) { d.write(relative, "x"); };
    };
    using R = MemoTrash::Refusal;
    const Case cases[] = {
        {"no trash yet; a folder name with % and spaces", "メモ 帳%20x/memodata", none, nullptr,
         true, "data/Trash", "メモ 帳%20x/memodata/2.txt", true, R::None},
        {"a folder name that is not UTF-8", "caf\xe9/memodata", none, nullptr, true, "data/Trash",
         "caf\xe9/memodata/2.txt", true, R::None},
        {"the info folder is a file", "memodata", file("data/Trash/info"), nullptr, false, "", "",
         false, R::TrashUnusable},
        // Root writes there all the same: what holds for both is that it returns.
        {"the info folder is read-only", "memodata",
         [](const test::TestFolder& d) {
             d.makeFolder("data");
             d.makeFolder("data/Trash");
             d.makeFolder("data/Trash/files");
             d.makeFolder("data/Trash/info");
             ::chmod(d.file("data/Trash/info").c_str(), 0500);
         },
         nullptr, ::geteuid() == 0, "data/Trash", "memodata/2.txt", true,
         ::geteuid() == 0 ? R::None : R::TrashUnusable},
        {"the files folder is a file", "memodata", file("data/Trash/files"), nullptr, false, "", "",
         false, R::TrashUnusable},
        {"the trash is a file", "memodata", file("data/Trash"), nullptr, false, "", "", false,
         R::TrashUnusable},
        {"the data folder is a file", "memodata", file("data"), nullptr, false, "", "", false,
         R::TrashUnusable},
        {"a relative XDG_DATA_HOME is ignored", "memodata", none, "rel/xdg", true,
         "home/.local/share/Trash", "memodata/2.txt", true, R::None},
        {"a leftover file holds the name", "memodata", file("data/Trash/files/2.txt"), nullptr,
         true, "data/Trash", "memodata/2.txt", true, R::None},
        {"every numbered name is taken", "memodata",
         [](const test::TestFolder& d) {
             d.write("data/Trash/info/2.txt.trashinfo", "x");
             for (int k = 2; k <= 100; ++k)
                 d.write("data/Trash/info/2 (" + std::to_string(k) + ").txt.trashinfo", "x");
         },
         nullptr, true, "data/Trash", "memodata/2.txt", true, R::None},
        {"another disk with no trash yet", "other/memodata", none, nullptr, true,
         "other/.Trash-" + uid, "memodata/2.txt", false, R::None},
        {"another disk with a shared trash", "other/memodata",
         [](const test::TestFolder& d) {
             d.makeFolder("other/.Trash");
             ::chmod(d.file("other/.Trash").c_str(), 01777);
         },
         nullptr, true, "other/.Trash/" + uid, "memodata/2.txt", false, R::None},
        {"another disk whose .Trash lacks the sticky bit", "other/memodata",
         [](const test::TestFolder& d) { d.makeFolder("other/.Trash"); }, nullptr, true,
         "other/.Trash-" + uid, "memodata/2.txt", false, R::None},
        {"another disk where no trash can be made", "other/memodata",
         [uid](const test::TestFolder& d) { d.write("other/.Trash-" + uid, "x"); }, nullptr, false,
         "", "", false, R::NoTrashOnDisk},
        {"another disk whose trash is a link", "other/memodata",
         [uid](const test::TestFolder& d) {
             d.makeFolder("elsewhere");
             ASSERT_EQ(
                 ::symlink(d.file("elsewhere").c_str(), d.file("other/.Trash-" + uid).c_str()), 0);
         },
         nullptr, false, "", "", false, R::NoTrashOnDisk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrivateDataHome home;
        const test::TestFolder& d = home.dir();
        d.makeFolder("work");
        fs::create_directories(d.file(c.memoFolder));
        c.setup(d);
        const std::string memo = d.file(c.memoFolder + "/2.txt");
        d.write(c.memoFolder + "/2.txt", "memo 2\r\n");
        if (c.xdgDataHome)
            setenv("XDG_DATA_HOME", c.xdgDataHome, 1);
        const fs::path oldWork = fs::current_path();
        fs::current_path(d.file("work"));
        const auto before = d.names("work");

        FreedesktopTrash trash(DataHome, TwoDisks(d.file("other")));
        const MemoTrash::Moved moved = trash.MoveToTrash(memo);
        fs::current_path(oldWork);

        EXPECT_EQ(d.names("work"), before);
        EXPECT_EQ(moved.trashed, c.trashed);
        EXPECT_EQ(moved.why, c.why);
        if (!c.trashed) {
            EXPECT_EQ(d.read(c.memoFolder + "/2.txt"), "memo 2\r\n");
            EXPECT_FALSE(moved.folder.empty());
            EXPECT_NE(moved.sysErrno, 0);
            continue;
        }
        EXPECT_FALSE(d.exists(c.memoFolder + "/2.txt"));
        const std::string trashFolder = fs::weakly_canonical(d.file(c.trashFolder)).string();
        EXPECT_EQ(fs::path(moved.filePath).parent_path(), fs::path(trashFolder) / "files");
        EXPECT_EQ(fs::path(moved.infoPath),
                  fs::path(trashFolder) / "info" /
                      (fs::path(moved.filePath).filename().string() + ".trashinfo"));
        EXPECT_EQ(ReadAll(moved.filePath), "memo 2\r\n");
        const std::string infoPath =
            c.absolute ? fs::weakly_canonical(d.file(c.infoPath)).string() : c.infoPath;
        EXPECT_EQ(InfoPath(ReadAll(moved.infoPath)), infoPath);
    }
}

// A file named as one already in the trash, or one left there without its info,
// gets a name of its own; nothing in the trash is overwritten.
TEST(FreedesktopTrash, TakenNamesAreLeftAlone)
{
    PrivateDataHome home;
    const test::TestFolder& d = home.dir();
    d.write("data/Trash/files/2.txt", "leftover");
    FreedesktopTrash trash(DataHome);
    std::set<std::string> names;
    for (const char* text : {"a", "b", "c"}) {
        d.write("memodata/2.txt", text);
        const MemoTrash::Moved moved = trash.MoveToTrash(d.file("memodata/2.txt"));
        ASSERT_TRUE(moved.trashed) << text;
        EXPECT_EQ(ReadAll(moved.filePath), text);
        names.insert(fs::path(moved.filePath).filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"2 (2).txt", "2 (3).txt", "2 (4).txt"}));
    EXPECT_EQ(d.read("data/Trash/files/2.txt"), "leftover");
}

// Every .trashinfo under folder.
std::set<std::string> InfoFiles(const fs::path& folder)
{
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().extension() == ".trashinfo")
            found.insert(entry.path().string());
    return found;
}

// Each file call of a move goes through the port: whichever one fails, the
// memo is either in a trash with its info, or still where it was with no info
// of it left (but where the failed call was the one that removes that info).
TEST(FreedesktopTrash, EveryFailedCallLeavesTheMemoWholeInOnePlace)
{
    const std::string uid = std::to_string(::getuid());
    struct Case
    {
        const char* what;
        std::string memoFolder; // relative to the root
        std::string trashFolder;
    };
    const Case cases[] = {
        {"the home trash", "memodata", "data/Trash"},
        {"another disk's trash", "other/memodata", "other/.Trash-" + uid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool madeEveryCall = false;
        for (int n = 1; n < 500 && !madeEveryCall; ++n) {
            SCOPED_TRACE(n);
            PrivateDataHome home;
            const test::TestFolder& d = home.dir();
            d.write(c.memoFolder + "/2.txt", "memo 2\r\n");
            test::FaultyFileSystem faulty;
            faulty.failAt(n, EIO);
            // Disks told apart without the port: a failed look never sends the
            // memo to a trash outside the test's folder.
            FreedesktopTrash trash(DataHome, TwoDisks(d.file("other")), faulty);
            const MemoTrash::Moved moved = trash.MoveToTrash(d.file(c.memoFolder + "/2.txt"));
            madeEveryCall = faulty.failed() == nullptr;
            const std::string failed = madeEveryCall ? "nothing" : test::Describe(*faulty.failed());
            SCOPED_TRACE(failed);
            const std::set<std::string> infos = InfoFiles(home.root());
            if (moved.trashed) {
                EXPECT_FALSE(d.exists(c.memoFolder + "/2.txt"));
                EXPECT_EQ(ReadAll(moved.filePath), "memo 2\r\n");
                EXPECT_EQ(infos, std::set<std::string>{moved.infoPath});
                EXPECT_EQ(fs::path(moved.infoPath).parent_path(),
                          fs::weakly_canonical(d.file(c.trashFolder + "/info")));
            } else {
                EXPECT_FALSE(madeEveryCall);
                EXPECT_EQ(d.read(c.memoFolder + "/2.txt"), "memo 2\r\n");
                EXPECT_NE(moved.sysErrno, 0);
                if (faulty.failed()->kind != test::FsCall::Unlink) {
                    EXPECT_TRUE(infos.empty());
                }
            }
            if (!madeEveryCall)
                continue;
            ASSERT_TRUE(moved.trashed);
            std::set<test::FsCall> kinds;
            for (const test::FsCallRecord& call : faulty.calls())
                kinds.insert(call.kind);
            for (const test::FsCall kind :
                 {test::FsCall::Realpath, test::FsCall::Mkdir, test::FsCall::Open,
                  test::FsCall::Write, test::FsCall::Fsync, test::FsCall::Close,
                  test::FsCall::RenameNoReplace})
                EXPECT_TRUE(kinds.count(kind)) << test::Name(kind);

            // The info is looked at before it is removed, through the port too.
            faulty.failWhen([](const test::FsCallRecord& call) {
                return call.kind == test::FsCall::Lstat ? EIO : 0;
            });
            trash.ForgetInfo(moved.infoPath);
            EXPECT_TRUE(fs::exists(moved.infoPath));
            faulty.failNothing();
            trash.ForgetInfo(moved.infoPath);
            EXPECT_FALSE(fs::exists(moved.infoPath));
        }
        EXPECT_TRUE(madeEveryCall);
    }
}

} // namespace
} // namespace patapata
