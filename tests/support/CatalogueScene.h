#pragma once

#include "catalogue/commands/Catalogue.h"
#include "catalogue/grid/MemoGrid.h"
#include "store/MemoStore.h"
#include "store/os/FileSystem.h"
#include "support/FakePorts.h"

#include <string>

namespace patapata::test {

// The catalogue layer's objects over one program folder, built as the program
// builds them: the store, the grid, a recording UI, a recording launcher and
// the commands. Nothing is read until a command runs.
struct CatalogueScene
{
    explicit CatalogueScene(const std::string& folder, FileSystem& fs = FileSystem::Real(),
                            PathStyle style = NativePathStyle)
        : store(folder, style, fs), catalogue(store, grid, ui, launcher)
    {}
    CatalogueScene(const CatalogueScene&) = delete;
    CatalogueScene& operator=(const CatalogueScene&) = delete;

    MemoStore store;
    MemoGrid grid;
    FakeUi ui;
    FakeLauncher launcher;
    Catalogue catalogue;
};

} // namespace patapata::test
