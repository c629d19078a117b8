#pragma once

#include "catalogue/ports/MemoTrash.h"
#include "store/os/FileSystem.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace patapata {

// The user's trash as the desktop's file managers keep it (the freedesktop.org
// trash): the home trash in the user's data folder for a file on its disk, else
// the trash of the file's own disk ($top/.Trash/$uid, $top/.Trash-$uid). A file
// is only ever renamed into a trash, never copied across disks; a name is tried
// a bounded number of times, so a trash that cannot be written is a refusal,
// never a loop.
class FreedesktopTrash : public MemoTrash
{
public:
    // Which disk a path lies on; nothing when it cannot be told.
    using DiskOf = std::function<std::optional<std::uint64_t>(const std::string& path)>;

    // The user's data folder (native bytes; empty when there is none), asked
    // at each call: the composition root gives the rule the program folder
    // follows (XDG_DATA_HOME when absolute, else ~/.local/share).
    using DataHome = std::function<std::string()>;

    // Every file call goes through fs, which must outlive the trash.
    explicit FreedesktopTrash(DataHome dataHome, FileSystem& fs = FileSystem::Real());
    // With disks told apart by diskOf instead of the device stat reports.
    FreedesktopTrash(DataHome dataHome, DiskOf diskOf, FileSystem& fs = FileSystem::Real());

    Moved MoveToTrash(const std::string& path) override;
    void ForgetInfo(const std::string& infoPath) override;

    // A path as a .trashinfo's Path= holds it: every byte but the unreserved
    // characters of a URI and '/' percent-encoded.
    static std::string EscapedPath(const std::string& path);

private:
    DataHome m_dataHome;
    DiskOf m_diskOf;
    FileSystem& m_fs;
};

} // namespace patapata
