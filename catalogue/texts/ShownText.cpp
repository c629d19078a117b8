#include "catalogue/texts/ShownText.h"

#include "store/text/TextCodec.h"

namespace patapata {

std::string ShownText(std::string_view utf8)
{
    const std::size_t end = Utf8CharactersEnd(utf8, kShownCharacters);
    if (end < utf8.size())
        return std::string(utf8.substr(0, end)) + std::string(kShownEllipsis);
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
