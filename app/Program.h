#pragma once

#include "app/FreedesktopTrash.h"
#include "catalogue/commands/Catalogue.h"
#include "catalogue/commands/CatalogueCheck.h"
#include "catalogue/commands/SettingsCommands.h"
#include "catalogue/grid/MemoGrid.h"
#include "catalogue/ports/EditorLauncher.h"
#include "catalogue/sync/SyncMerge.h"
#include "find/MemoFinder.h"
#include "gui/MainWindow.h"
#include "store/MemoStore.h"
#include "store/memos/CommandJournal.h"

#include <QSize>

#include <memory>
#include <string>

namespace patapata {

// The composition root: builds the store, the grid, the launcher, the trash,
// the settings commands, the finder, the check, the merge of sync conflict
// copies, the journal of the command in progress, the window and the commands, in that order, and
// owns each of them once. The finder starts its threads and reads only when first asked. Members
// are destroyed in the reverse order, so everything a part refers to outlives it. Needs a
// QApplication.
class Program
{
public:
    // programFolder: native bytes. The real editor launcher.
    explicit Program(const std::string& programFolder);
    // A launcher the caller owns and keeps alive (a test's fake).
    Program(const std::string& programFolder, EditorLauncher& launcher);
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program();

    // MAIN's start-up sequence, once, before the window is shown; the window
    // takes the size the user gave it in an earlier run.
    void StartUp();
    // The same, the rows shown before the look for conflict copies.
    void StartUpListFirst();
    // Keeps the window's size for the next run when the user changed it (at quit).
    void KeepWindowSize();

    MemoStore& store() { return m_store; }
    MemoGrid& grid() { return m_grid; }
    MainWindow& window() { return m_window; }
    Catalogue& catalogue() { return m_catalogue; }
    MemoFinder& finder() { return m_finder; }
    CatalogueCheck& check() { return m_check; }

private:
    Program(const std::string& programFolder, std::unique_ptr<EditorLauncher> own,
            EditorLauncher* launcher);
    // Takes the size kept from an earlier run; the size at quit is kept for the next.
    void restoreWindowSize();

    MemoStore m_store;
    MemoGrid m_grid;
    std::unique_ptr<EditorLauncher> m_ownLauncher; // null when the caller's is used
    EditorLauncher& m_launcher;
    FreedesktopTrash m_trash;
    SettingsCommands m_settings;
    MemoFinder m_finder; // before the window, whose find window it outlives
    // Before the window: the check window's thread uses it until the window goes.
    CatalogueCheck m_check;
    SyncMerge m_merge;
    CommandJournal m_journal;
    MainWindow m_window;
    Catalogue m_catalogue;
    QSize m_openedClient; // the window's client area as this run opened it
};

} // namespace patapata
