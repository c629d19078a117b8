#pragma once

#include "store/Result.h"
#include "store/os/FileSystem.h"

#include <optional>
#include <string>
#include <string_view>

namespace patapata {

// The size a user gave MAIN's client area, kept for the next run in the state
// home ($XDG_STATE_HOME/patapata-note/window.txt): never in the program folder,
// which may be synced to machines with other screens, and never in memo.ini,
// whose bytes are the catalogue's.
struct WindowSize
{
    int width = 0;
    int height = 0;
    bool operator==(const WindowSize&) const = default;
};

// The file's path; empty when stateHome is.
std::string WindowSizePath(const std::string& stateHome);
// "width height" in decimal, each 1 to 100000, and a line end; nothing for any
// other text.
std::optional<WindowSize> ParseWindowSize(std::string_view text);
// The size kept, when the file is there, the user's own and well formed.
std::optional<WindowSize> ReadWindowSize(FileSystem& fs, const std::string& stateHome);
// Replaces the file (private: 0600 in a 0700 folder, never through a link).
Result<Written> WriteWindowSize(FileSystem& fs, const std::string& stateHome, WindowSize size);

} // namespace patapata
