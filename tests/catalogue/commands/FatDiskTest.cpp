// The program's roads on real FAT and exFAT file systems, which have neither
// hard links nor a rename that refuses to replace. Runs only where folders on
// such disks are named in PATAPATA_FAT_FOLDERS (colon-separated), as
// scripts/fat-check mounts them; skipped elsewhere.
#include "catalogue/commands/Catalogue.h"
#include "catalogue/grid/MemoGrid.h"
#include "store/MemoStore.h"
#include "store/os/ProgramLock.h"
#include "support/Bytes.h"
#include "support/CatalogueScene.h"
#include "support/FakePorts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <sstream>

namespace patapata {
namespace {

namespace fs = std::filesystem;
using Box = test::FakeUi::Box;

// An absent file reads as a marker text, so it can be compared like contents and shows up plainly
// in a failed check.
std::string Read(const fs::path& path)
{
    return test::ReadBytes(path.string()).value_or("<missing>");
}

// Written afresh: fusefat does not cut a file opened with O_TRUNC.
void Write(const fs::path& path, const std::string& bytes)
{
    // Removing a file that is not there is no error, so this also serves for the first write.
    fs::remove(path);
    test::WriteBytes(path.string(), bytes);
}

TEST(FatDisks, StoreDeleteAndSettingsOnTheDisk)
{
    const char* folders = std::getenv("PATAPATA_FAT_FOLDERS");
    // An empty variable counts as unset.
    if (!folders || !*folders)
        GTEST_SKIP() << "no FAT or exFAT folder named in PATAPATA_FAT_FOLDERS";
    std::stringstream list(folders);
    std::string mounted;
    while (std::getline(list, mounted, ':')) {
        SCOPED_TRACE(mounted);
        // The test works in a folder of its own, so the clearing below leaves the rest of the disk
        // alone. It is cleared before use too, because a failed ASSERT returns early and leaves it
        // behind.
        const fs::path dir = fs::path(mounted) / "patapata-fat-check";
        fs::remove_all(dir);
        fs::create_directories(dir);
        {
            // Declared before the scene, so it is released after the scene is gone. The block ends
            // both before the folder is listed and removed.
            auto lock = ProgramLock::Acquire(dir.string());
            ASSERT_TRUE(lock);
            test::CatalogueScene scene(dir.string(), FileSystem::Real(), PathStyle::Posix);
            MemoStore& store = scene.store;
            MemoGrid& grid = scene.grid;
            test::FakeUi& ui = scene.ui;
            Catalogue& catalogue = scene.catalogue;
            catalogue.setToday([] { return std::string("26/12/20"); });
            catalogue.StartUp();
            // From an empty folder start-up has to make the settings, the data folder and the log
            // on this disk, and then load that log, without telling of any trouble.
            EXPECT_TRUE(catalogue.listLoadedFromLog());
            EXPECT_TRUE(ui.boxes.empty());

            Write(dir / "form.txt", "template\r\n");
            // Two stores in a row, so the second must take a new number and replace a working memo
            // that the first has already renewed from form.txt.
            for (const char* body : {"first\r\n", "second\r\n"}) {
                Write(dir / "memowork.txt", body);
                ui.title = "memo";
                catalogue.StoreMemo();
            }
            EXPECT_EQ(ui.boxes, (std::vector<Box>{{"2.txtで登録しました。", "memo管理", false},
                                                  {"3.txtで登録しました。", "memo管理", false}}));
            EXPECT_EQ(Read(dir / "memodata/2.txt"), "first\r\n");
            EXPECT_EQ(Read(dir / "memodata/3.txt"), "second\r\n");
            EXPECT_EQ(Read(dir / "memowork.txt"), "template\r\n");

            ui.boxes.clear();
            ui.answers = {true};
            // Row 0 is the header, so row 1 is the first memo stored, 2.txt.
            grid.selectRows(1, 1);
            catalogue.DeleteSelected();
            EXPECT_EQ(ui.boxes, (std::vector<Box>{{"2.txtをけしちゃうよ", "Memo", true}}));
            EXPECT_EQ(Read(dir / "memodata/2.txt"), "<missing>");
            // The log has been written anew over the old one, keeping the line of 3.txt.
            EXPECT_EQ(Read(dir / "memodata/memo.csv"),
                      MemoStore::LogHeaderBytes() + "\r\n26/12/20\tmemo\t3.txt\r\n");

            ASSERT_TRUE(store.ReplaceSettings({{Setting::Editor, "vim"}, {Setting::Title, "T"}}));
            // The number was not among the settings replaced, so it must still be the 3 that the
            // second store left.
            EXPECT_EQ(Read(dir / "memo.ini"),
                      "[EDITOR]\r\nvim\r\n[NUMBER]\r\n3\r\n[TITLE]\r\nT\r\n");
        }
        // Nothing but the program's own files.
        std::set<std::string> names;
        // Listed with the folders below, so a temporary left behind in either place would show as
        // an extra name. memo.lock stays on the disk after the lock is released, and 2.txt is gone
        // through the delete.
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            names.insert(fs::relative(entry.path(), dir).string());
        EXPECT_EQ(names,
                  (std::set<std::string>{"form.txt", "memo.ini", "memo.lock", "memodata",
                                         "memodata/3.txt", "memodata/memo.csv", "memowork.txt"}));
        fs::remove_all(dir);
    }
}

} // namespace
} // namespace patapata
