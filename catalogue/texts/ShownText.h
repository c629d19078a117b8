#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace patapata {

// How much of one text the windows show: a hand-made log line or caption of
// many megabytes would take Qt's text layout and the window system past their
// limits. Files keep their bytes whole; only what is shown is cut.
inline constexpr std::size_t kShownCharacters = 4096;
inline constexpr std::string_view kShownEllipsis = "\u2026";

// A UTF-8 text as shown: whole when it holds at most kShownCharacters
// characters, otherwise its first kShownCharacters followed by kShownEllipsis.
std::string ShownText(std::string_view utf8);

// A list cell (CP932 bytes) as shown: decoded, then cut as ShownText does. Only
// the head of a long cell is decoded.
std::string ShownCellText(std::string_view cellBytes);

} // namespace patapata
