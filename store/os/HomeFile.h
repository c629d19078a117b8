#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace patapata {

// A file this program keeps for one catalogue in a home of the user's that is
// never synced (the state or the cache home):
// home/patapata-note/<stem><key as 16 lowercase hex digits><extension>.
// Empty when home is. The key is the caller's own hash of the folder's bytes:
// the names on disk are the users', so each file keeps the hash it was named by.
std::string HomeFilePath(std::string_view home, std::string_view stem, std::uint64_t key,
                         std::string_view extension);

} // namespace patapata
