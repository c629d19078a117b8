#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace patapata {

// What a run knows a file to hold: its size and a digest of its bytes, extended
// as bytes are appended, in pieces of any size. The digest takes 32 bytes a
// step in four lanes, so marking a full log costs little next to reading it.
struct FileMark
{
    bool known = false;
    std::uint64_t size = 0;
    std::uint64_t lanes[4] = {1, 2, 3, 4};
    std::string tail; // the last size % 32 bytes, not yet taken into the lanes

    static FileMark Of(std::string_view bytes);
    void append(std::string_view bytes);
    bool operator==(const FileMark&) const = default;

private:
    void takeBlock(const char* block);
};

} // namespace patapata
