#pragma once

#include "catalogue/MemoTrash.h"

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

    bool MoveToTrash(const std::string& path) override
    {
        offered.push_back(path);
        if (!takes)
            return false;
        const std::string name = path.substr(path.find_last_of('/') + 1);
        return std::rename(path.c_str(), (folder + "/" + name).c_str()) == 0;
    }
};

} // namespace patapata::test
