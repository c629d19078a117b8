#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace patapata {

// A stretch of a text, in bytes: [begin, end).
struct TextSpan
{
    std::size_t begin = 0;
    std::size_t end = 0;
    bool operator==(const TextSpan&) const = default;
};

// Where the words of a query (folded, as FoldedQueryWords gives them) lie in a
// text (UTF-8) compared folded, as a search compares it: the spans of the text
// itself, in order, those that overlap or touch joined. A word whose fold begins
// or ends inside the fold of one piece of the text (a character folding to
// several, or characters that compose into one) takes that piece whole. Bytes
// that are not UTF-8 are kept apart as they are, so no span cuts a character.
std::vector<TextSpan> FoldedMatches(std::string_view utf8, const std::vector<std::string>& words);

} // namespace patapata
