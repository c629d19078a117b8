#pragma once

#include "store/Result.h"

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace patapata {

// CR LF, the line end of the log and of the settings file.
inline constexpr std::string_view kCrLf = "\r\n";

// A file's bytes made of these lines (strings or views), each ended by CR LF,
// as the log and the settings file end theirs; with lastEnded false the last
// line is left without one. The one writer of the program's line ends.
template <typename Lines> std::string CrLfText(const Lines& lines, bool lastEnded = true)
{
    std::size_t size = 0;
    for (const auto& line : lines)
        size += std::string_view(line).size() + kCrLf.size();
    std::string out;
    out.reserve(size);
    std::size_t left = std::size(lines);
    for (const auto& line : lines) {
        out += line;
        if (--left > 0 || lastEnded)
            out += kCrLf;
    }
    return out;
}

// The pieces of bytes between the bytes isEnd(bytes, i) holds for (those bytes
// dropped): one more piece than there are ends, empty ones included.
template <typename IsEnd> std::vector<std::string_view> CutAt(std::string_view bytes, IsEnd isEnd)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (isEnd(bytes, i)) {
            pieces.push_back(bytes.substr(start, i - start));
            start = i + 1;
        }
    }
    pieces.push_back(bytes.substr(start));
    return pieces;
}

// A CR in a value or an entry would split it into two lines on the next read;
// so would an LF in a settings value, since the settings file also ends a line
// there. LineBreak with the first of breaks text holds.
Status RefuseLineBreak(std::string_view text, std::string_view breaks = "\r");

} // namespace patapata
