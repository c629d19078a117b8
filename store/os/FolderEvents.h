#pragma once

#include "store/os/FileSystem.h"

#include <memory>
#include <string>
#include <vector>

namespace patapata {

// What happened in a watched folder since it was last asked.
struct FolderChanges
{
    // Entries of the folder (bytes, as on disk) that were written, made,
    // removed, renamed or had their attributes changed, in no order.
    std::vector<std::string> names;
    // The watch cannot say (its queue overflowed, the folder was removed or
    // moved, no watch runs): anything may have changed. Watch again.
    bool lost = false;
};

// A watch on the entries of one folder: a port, so tests can make any event
// happen, an overflow included.
class FolderEvents
{
public:
    virtual ~FolderEvents() = default;

    // Starts watching folder, dropping any earlier watch. False when it cannot
    // be watched: it is missing, a symbolic link, or on a file system whose
    // files change without the kernel seeing it (network and FUSE ones).
    virtual bool Watch(const std::string& folder) = 0;
    // What happened since Watch or the last Take; never blocks.
    virtual FolderChanges Take() = 0;

    // The kernel's watch (inotify). The folder is looked at through fs, which
    // must outlive the watch.
    static std::unique_ptr<FolderEvents> MakeReal(FileSystem& fs = FileSystem::Real());
};

} // namespace patapata
