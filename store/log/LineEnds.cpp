#include "store/log/LineEnds.h"

namespace patapata {

Status RefuseLineBreak(std::string_view text, std::string_view breaks)
{
    if (const std::size_t at = text.find_first_of(breaks); at != std::string_view::npos)
        return Error::Of(ErrorCode::LineBreak, {}, std::string(1, text[at]));
    return Ok();
}

} // namespace patapata
