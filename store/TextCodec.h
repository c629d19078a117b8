#pragma once

#include "store/Result.h"

#include <string>
#include <string_view>
#include <vector>

namespace patapata {

// CP932 (Shift_JIS as Windows writes it) through glibc iconv.
// Decoding never fails: a byte that is not valid CP932 becomes U+FFFD.
std::string DecodeCp932(std::string_view bytes);
// Encoding fails with ErrorCode::Encoding (detail: the character) when the text
// holds a character that does not come back the same after decoding.
Result<std::string> EncodeCp932(std::string_view utf8);

// Memo content: UTF-8 when the bytes are valid UTF-8 (a leading BOM dropped),
// otherwise CP932. cutOff says the bytes are the head of a longer file, so a
// sequence cut off at their very end still counts as UTF-8 (and is dropped).
std::string DecodeMemoText(std::string_view bytes, bool cutOff = false);

// Lines of memo content: CR LF, a lone CR and a lone LF each end a line.
std::vector<std::string> SplitMemoLines(std::string_view text);

} // namespace patapata
