#pragma once

#include <string>
#include <string_view>

namespace patapata {

// How a message names one character (UTF-8) it refuses: 「X」 when it shows;
// a combining mark on a dotted circle and its code point, 「◌́」(U+0301); only
// the code point, (U+200F), for one that shows nothing on its own (a control,
// a format character such as a right-to-left mark, a space other than " ", a
// character the system does not know); (0xFF) for a byte that is no UTF-8.
std::string CharacterName(std::string_view character);

} // namespace patapata
