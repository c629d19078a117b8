#pragma once

#include "catalogue/EditorLauncher.h"

namespace patapata {

// The real launcher: the program and arguments EditorCommandFor gives, started
// detached with no shell; "NOTEPAD.EXE" falls back to xdg-open.
class ProcessEditorLauncher : public EditorLauncher
{
public:
    bool LaunchEditor(const std::string& editorCommand, const std::string& path) override;
};

} // namespace patapata
