#pragma once

#include "catalogue/Catalogue.h"
#include "catalogue/EditorLauncher.h"
#include "catalogue/MemoGrid.h"
#include "catalogue/SettingsCommands.h"
#include "gui/FreedesktopTrash.h"
#include "gui/MainWindow.h"
#include "store/MemoStore.h"

#include <memory>
#include <string>

namespace patapata {

// The composition root: builds the store, the grid, the launcher, the trash,
// the settings commands, the window and the commands, in that order, and owns each of them once.
// Members are destroyed in the reverse order, so everything a part refers to outlives it. Needs a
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

    // MAIN's start-up sequence, once, before the window is shown.
    void StartUp() { m_window.StartUp(); }

    MemoStore& store() { return m_store; }
    MemoGrid& grid() { return m_grid; }
    MainWindow& window() { return m_window; }
    Catalogue& catalogue() { return m_catalogue; }

private:
    Program(const std::string& programFolder, std::unique_ptr<EditorLauncher> own,
            EditorLauncher* launcher);

    MemoStore m_store;
    MemoGrid m_grid;
    std::unique_ptr<EditorLauncher> m_ownLauncher; // null when the caller's is used
    EditorLauncher& m_launcher;
    FreedesktopTrash m_trash;
    SettingsCommands m_settings;
    MainWindow m_window;
    Catalogue m_catalogue;
};

} // namespace patapata
