#pragma once

#include <string>

namespace patapata {

// Where deleted memos go: the user's trash, from which the desktop's file
// manager can restore them.
class MemoTrash
{
public:
    // Why no trash took a file.
    enum class Refusal
    {
        None,          // it was trashed
        NoHome,        // no home folder, so no home trash
        NoTrashOnDisk, // the file's disk is not the home trash's and has no trash of its own
        TrashUnusable, // a trash folder cannot be made or written: folder and sysErrno say which
        MoveFailed,    // the move into the trash failed: sysErrno
    };

    struct Moved
    {
        bool trashed = false;
        std::string filePath; // where the file lies in the trash, when trashed (native bytes)
        std::string infoPath; // its .trashinfo, when trashed (native bytes)
        Refusal why = Refusal::None;
        std::string folder; // the trash folder that refused, when there is one
        int sysErrno = 0;   // errno of the call that failed, 0 when none did
    };

    virtual ~MemoTrash() = default;
    // Moves the file at path (native bytes) into the trash and says where it
    // went. When no trash takes it, says why; the file is then left where it was.
    // Returns in bounded time whatever the trash folders are.
    virtual Moved MoveToTrash(const std::string& path) = 0;
    // Removes the .trashinfo of a file that was taken back out of the trash
    // (infoPath as Moved gave it), so the file manager lists no ghost of it.
    virtual void ForgetInfo(const std::string& infoPath) { static_cast<void>(infoPath); }
};

} // namespace patapata
