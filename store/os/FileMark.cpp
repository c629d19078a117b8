#include "store/os/FileMark.h"

#include <algorithm>
#include <cstring>

namespace patapata {

FileMark FileMark::Of(std::string_view bytes)
{
    FileMark mark;
    mark.known = true;
    mark.append(bytes);
    return mark;
}

void FileMark::takeBlock(const char* block)
{
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    for (std::uint64_t& lane : lanes) {
        std::uint64_t word;
        std::memcpy(&word, block, sizeof word);
        block += sizeof word;
        lane = (lane ^ word) * kMultiplier;
        lane ^= lane >> 29;
    }
}

void FileMark::append(std::string_view bytes)
{
    constexpr std::size_t kBlock = sizeof lanes;
    size += bytes.size();
    if (!tail.empty()) {
        const std::size_t take = std::min(kBlock - tail.size(), bytes.size());
        tail.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (tail.size() < kBlock)
            return;
        takeBlock(tail.data());
        tail.clear();
    }
    for (; bytes.size() >= kBlock; bytes.remove_prefix(kBlock))
        takeBlock(bytes.data());
    tail.assign(bytes);
}

} // namespace patapata
