#pragma once

#include "catalogue/MemoTrash.h"

namespace patapata {

// The user's trash as the desktop's file managers keep it (the freedesktop.org
// trash, the trash of another mounted disk included), through QFile::moveToTrash.
class FreedesktopTrash : public MemoTrash
{
public:
    bool MoveToTrash(const std::string& path) override;
};

} // namespace patapata
