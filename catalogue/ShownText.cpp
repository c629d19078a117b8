#include "catalogue/ShownText.h"

#include "store/TextCodec.h"

namespace patapata {

std::string ShownText(std::string_view utf8)
{
    std::size_t characters = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        // A character starts at every byte that does not continue a sequence.
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80)
            continue;
        if (characters == kShownCharacters)
            return std::string(utf8.substr(0, i)) + std::string(kShownEllipsis);
        ++characters;
    }
    return std::string(utf8);
}

std::string ShownCellText(std::string_view cellBytes)
{
    // A CP932 character takes one or two bytes, so this head holds more
    // characters than are shown whenever it is shorter than the cell.
    constexpr std::size_t kHeadBytes = 2 * kShownCharacters + 2;
    return ShownText(DecodeCp932(cellBytes.substr(0, kHeadBytes)));
}

} // namespace patapata
