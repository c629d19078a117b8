#pragma once

#include "catalogue/ports/MemoTrash.h"

#include <cstdio>
#include <string>
#include <vector>

namespace patapata::test {

// Records every file offered; when it takes them, moves each into its own
// folder (which must exist) under the file's last name.
class FakeTrash : public MemoTrash
{
public:
    std::vector<std::string> offered;
    bool takes = true;
    std::string folder;

    Moved MoveToTrash(const std::string& path) override
    {
        offered.push_back(path);
        Moved moved;
        if (!takes) {
            moved.why = Refusal::TrashUnusable;
            moved.folder = folder;
            return moved;
        }
        const std::string name = path.substr(path.find_last_of('/') + 1);
        moved.filePath = folder + "/" + name;
        moved.trashed = std::rename(path.c_str(), moved.filePath.c_str()) == 0;
        if (!moved.trashed) {
            moved.why = Refusal::MoveFailed;
            moved.filePath.clear();
        }
        return moved;
    }
};

} // namespace patapata::test
