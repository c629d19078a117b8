#pragma once

#include <string>

namespace patapata {

// Where deleted memos go: the user's trash, from which the desktop's file
// manager can restore them.
class MemoTrash
{
public:
    virtual ~MemoTrash() = default;
    // Moves the file at path (native bytes) into the trash. False when no trash
    // takes it; the file is then left where it was.
    virtual bool MoveToTrash(const std::string& path) = 0;
};

} // namespace patapata
