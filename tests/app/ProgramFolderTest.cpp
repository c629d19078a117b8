/*
 * Checks how ChooseProgramFolder picks the folder for the program's files and how
 * MakeProgramFolder creates it. The choice tests share a small tree whose usr/bin plays the
 * install folder, and start from a full set of inputs in which they change just the fields they
 * are about. They expect a named folder to win, then the user's data folder for the installed
 * copy, and the executable's own folder for another copy. The making tests use a fresh folder each
 * and look at permissions, errors and what is left on disk.
 */
#include "app/ProgramFolder.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace patapata {
namespace {

class ProgramFolderChoice : public testing::Test
{
protected:
    // The link's target is relative, so it resolves from the folder that holds the link. A failure
    // is reported with EXPECT because gtest's ASSERT macros cannot be used in a constructor.
    ProgramFolderChoice()
    {
        dir.makeFolder("usr");
        dir.makeFolder("usr/bin");
        dir.makeFolder("elsewhere");
        // A merged /usr: the old bin folder is a link to the new one.
        EXPECT_EQ(::symlink("usr/bin", dir.file("bin").c_str()), 0);
    }

    // namedFolder is left unset, and both xdgDataHome and home are absolute, so a test of a
    // fallback must clear or replace them. The fixed paths need not exist: choosing a folder does
    // not create it.
    ProgramFolderInputs inputs(const std::string& executable) const
    {
        ProgramFolderInputs in;
        in.executableFolder = executable;
        in.installedBinFolder = dir.file("usr/bin");
        in.workingFolder = "/home/user/here";
        in.xdgDataHome = "/x/data";
        in.home = "/home/u";
        return in;
    }

    test::TestFolder dir;
};

TEST_F(ProgramFolderChoice, InstalledCopyUsesTheUsersDataFolder)
{
    struct Case
    {
        const char* what;
        std::string executable;
        std::string xdgDataHome;
        std::string home;
        std::string folder;
    };
    // The last two rows differ from dir.file("usr/bin") as text yet lead to the same directory, so
    // comparing strings would not recognise the installed copy. The rows with trailing slashes
    // expect a single slash at the join.
    const Case cases[] = {
        {"XDG_DATA_HOME set", dir.file("usr/bin"), "/x/data", "/home/u", "/x/data/patapata-note"},
        {"XDG_DATA_HOME unset", dir.file("usr/bin"), "", "/home/u",
         "/home/u/.local/share/patapata-note"},
        {"relative XDG_DATA_HOME is ignored", dir.file("usr/bin"), "x/data", "/home/u",
         "/home/u/.local/share/patapata-note"},
        {"trailing slashes", dir.file("usr/bin"), "/x/data/", "/home/u/", "/x/data/patapata-note"},
        {"home with a trailing slash", dir.file("usr/bin"), "", "/home/u/",
         "/home/u/.local/share/patapata-note"},
        {"run through a linked bin folder", dir.file("bin"), "", "/home/u",
         "/home/u/.local/share/patapata-note"},
        {"bin folder spelled with a dot and a slash", dir.file("usr/./bin/"), "", "/home/u",
         "/home/u/.local/share/patapata-note"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramFolderInputs in = inputs(c.executable);
        in.xdgDataHome = c.xdgDataHome;
        in.home = c.home;
        auto chosen = ChooseProgramFolder(in);
        // Stops the test here on an error, since the lines below read the value through chosen.
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->kind, ProgramFolderKind::UserData);
        EXPECT_EQ(chosen->path, c.folder);
    }

    // The install folder named through the link matches the real one as well.
    ProgramFolderInputs in = inputs(dir.file("usr/bin"));
    // Now the link is on the install side and the real path on the executable side: the match has
    // to work both ways round.
    in.installedBinFolder = dir.file("bin");
    auto chosen = ChooseProgramFolder(in);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->kind, ProgramFolderKind::UserData);
}

TEST_F(ProgramFolderChoice, AnyOtherCopyKeepsItsFilesBesideItself)
{
    // A sibling, the parent, the top of the tree and a missing folder below usr/bin: being near or
    // under the install folder does not make a copy an installed one.
    const std::string others[] = {dir.file("elsewhere"), dir.file("usr"), dir.file(""),
                                  dir.file("usr/bin/missing")};
    for (const std::string& executable : others) {
        SCOPED_TRACE(executable);
        auto chosen = ChooseProgramFolder(inputs(executable));
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->kind, ProgramFolderKind::BesideProgram);
        // The path comes back exactly as given, even for the folder that does not exist.
        EXPECT_EQ(chosen->path, executable);
    }

    // A build whose install folder does not exist here is never "installed".
    ProgramFolderInputs in = inputs(dir.file("elsewhere"));
    in.installedBinFolder = dir.file("no/such/bin");
    auto chosen = ChooseProgramFolder(in);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->kind, ProgramFolderKind::BesideProgram);
}

TEST_F(ProgramFolderChoice, FoldersAreBytes)
{
    // A folder name that is not UTF-8 is kept as its bytes, beside the program or named.
    dir.makeFolder("bes\xe9ide");
    auto chosen = ChooseProgramFolder(inputs(dir.file("bes\xe9ide")));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->kind, ProgramFolderKind::BesideProgram);
    EXPECT_EQ(chosen->path, dir.file("bes\xe9ide"));

    ProgramFolderInputs in = inputs(dir.file("usr/bin"));
    in.namedFolder = "caf\xe9";
    chosen = ChooseProgramFolder(in);
    ASSERT_TRUE(chosen);
    // The relative name is joined to workingFolder byte for byte, with 0xE9 neither replaced nor
    // re-encoded.
    EXPECT_EQ(chosen->path, "/home/user/here/caf\xe9");
    // Neither the 0xE9 folder nor memos exists yet, so the parent has to be made as well.
    ASSERT_TRUE(MakeProgramFolder({ProgramFolderKind::Named, dir.file("caf\xe9/memos")}));
    EXPECT_TRUE(dir.exists("caf\xe9/memos"));
}

TEST_F(ProgramFolderChoice, NamedFolderWinsForEitherCopy)
{
    for (const std::string& executable : {dir.file("usr/bin"), dir.file("elsewhere")}) {
        SCOPED_TRACE(executable);
        ProgramFolderInputs in = inputs(executable);
        in.namedFolder = "/data/memos";
        auto chosen = ChooseProgramFolder(in);
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->kind, ProgramFolderKind::Named);
        EXPECT_EQ(chosen->path, "/data/memos");

        in.namedFolder = "memos";
        chosen = ChooseProgramFolder(in);
        ASSERT_TRUE(chosen);
        // A relative name counts from the working folder, for the installed copy too, and not from
        // the executable's folder.
        EXPECT_EQ(chosen->path, "/home/user/here/memos");
    }
}

TEST_F(ProgramFolderChoice, NoBaseForTheFolderIsAnError)
{
    ProgramFolderInputs in = inputs(dir.file("usr/bin"));
    in.xdgDataHome = "";
    in.home = "";
    auto chosen = ChooseProgramFolder(in);
    ASSERT_FALSE(chosen);
    EXPECT_EQ(chosen.error().code, ErrorCode::NoBaseFolder);

    // A relative home is no better than none: it must not yield a data folder that depends on
    // where the program was started.
    in.home = "relative/home";
    EXPECT_FALSE(ChooseProgramFolder(in));

    // The program's own folder unknown: never the root or the working folder.
    for (const char* executable : {"", "bin", "./"}) {
        SCOPED_TRACE(executable);
        // xdgDataHome and home are still set here, so this also shows that an unknown executable
        // folder is not covered up by the user's data folder.
        chosen = ChooseProgramFolder(inputs(executable));
        ASSERT_FALSE(chosen);
        EXPECT_EQ(chosen.error().code, ErrorCode::NoBaseFolder);
    }

    in = inputs(dir.file("elsewhere"));
    in.namedFolder = "memos";
    // A relative name without a working folder has no base. The copy's own folder would be usable,
    // but must not quietly replace the one the user asked for.
    in.workingFolder = "";
    chosen = ChooseProgramFolder(in);
    ASSERT_FALSE(chosen);
    EXPECT_EQ(chosen.error().code, ErrorCode::NoBaseFolder);
}

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky, so an
// unexpected special bit fails the comparison as well.
mode_t modeOf(const std::string& path)
{
    struct stat st;
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(MakeProgramFolder, UsersDataFolderIsMadePrivateWithItsParents)
{
    test::TestFolder dir;
    const ProgramFolder folder{ProgramFolderKind::UserData, dir.file("data/share/patapata-note")};
    ASSERT_TRUE(MakeProgramFolder(folder));
    // None of the three levels existed, and the parents must be as private as the folder itself.
    EXPECT_EQ(modeOf(dir.file("data")), 0700u);
    EXPECT_EQ(modeOf(dir.file("data/share")), 0700u);
    EXPECT_EQ(modeOf(folder.path), 0700u);
    // The second start finds it made.
    EXPECT_TRUE(MakeProgramFolder(folder));
    // The folder is still empty after two calls: making it leaves no file of its own behind.
    EXPECT_EQ(dir.names("data/share/patapata-note"), std::set<std::string>{});
}

TEST(MakeProgramFolder, NamedFolderIsMadeAsMkdirMakesIt)
{
    test::TestFolder dir;
    // The umask belongs to the whole process and decides the result: 0777 without 022 is 0755. It
    // is put back before the first ASSERT, which could leave the test early.
    const mode_t old = ::umask(022);
    const ProgramFolder folder{ProgramFolderKind::Named, dir.file("a/b/")};
    Status made = MakeProgramFolder(folder);
    ::umask(old);
    ASSERT_TRUE(made);
    EXPECT_EQ(modeOf(dir.file("a")), 0755u);
    EXPECT_EQ(modeOf(dir.file("a/b")), 0755u);
}

TEST(MakeProgramFolder, FileInTheWayFailsAndMakesNothing)
{
    test::TestFolder dir;
    dir.write("memo", "not a folder");
    // The file stands in for the folder itself, for its parent and for a parent further up. All
    // three must report ENOTDIR, although a plain mkdir on "memo" would say EEXIST.
    for (const char* relative : {"memo", "memo/sub", "memo/sub/deeper"}) {
        SCOPED_TRACE(relative);
        Status made = MakeProgramFolder({ProgramFolderKind::Named, dir.file(relative)});
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error().code, ErrorCode::Io);
        EXPECT_EQ(made.error().sysErrno, ENOTDIR);
        EXPECT_FALSE(made.error().path.empty());
    }
    // No sub or deeper folder may remain, and the file in the way keeps its content.
    EXPECT_EQ(dir.names(), std::set<std::string>{"memo"});
    EXPECT_EQ(dir.read("memo"), "not a folder");
}

TEST(MakeProgramFolder, FolderBesideTheProgramIsNeverMade)
{
    test::TestFolder dir;
    // Success here means only that there was nothing to do: a missing folder beside the program is
    // not reported by this call.
    EXPECT_TRUE(MakeProgramFolder({ProgramFolderKind::BesideProgram, dir.file("gone")}));
    EXPECT_FALSE(dir.exists("gone"));
}

} // namespace
} // namespace patapata
