#pragma once

#include <string>

namespace patapata {

// Starts the user's editor on a file and forgets it.
class EditorLauncher
{
public:
    virtual ~EditorLauncher() = default;
    // editorCommand: the "[EDITOR]" text (program and options); path: one more
    // argument, passed whole. False when the program cannot be started.
    virtual bool LaunchEditor(const std::string& editorCommand, const std::string& path) = 0;
};

} // namespace patapata
