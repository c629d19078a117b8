#pragma once

#include "store/Result.h"

#include <string>
#include <string_view>
#include <vector>

namespace patapata {

// CP932 (Shift_JIS as Windows writes it) through glibc iconv.
// Decoding never fails: a byte that is not valid CP932 becomes U+FFFD.
std::string DecodeCp932(std::string_view bytes);
// The same asked of iconv for the whole text, with no table: what DecodeCp932
// must equal byte for byte (for tests).
std::string DecodeCp932WithIconv(std::string_view bytes);
// Encoding first maps the JIS forms that Linux input methods type to the forms
// CP932 holds (MapJisForms). It fails with ErrorCode::Encoding (detail: the
// character) when the mapped text holds a character that does not come back the
// same after decoding.
Result<std::string> EncodeCp932(std::string_view utf8);

// Characters of a UTF-8 text: a character starts at every byte that does not
// continue a sequence (a stray byte counts as one).
std::size_t Utf8CharacterCount(std::string_view utf8);
// Where the first count characters of a UTF-8 text end, by the same rule (its
// size when it holds no more).
std::size_t Utf8CharactersEnd(std::string_view utf8, std::size_t count);

// The code point of one whole UTF-8 character (no overlong form, no surrogate,
// nothing past U+10FFFF); false for anything else, such as a stray byte.
bool Utf8CodePoint(std::string_view character, char32_t& codePoint);
// The UTF-8 bytes of one code point (its inverse, for code points up to U+10FFFF).
std::string Utf8Of(char32_t codePoint);

// The text with U+301C, U+2212, U+2016, U+2014, U+00A2, U+00A3 and U+00AC
// replaced by U+FF5E, U+FF0D, U+2225, U+2015, U+FFE0, U+FFE1 and U+FFE2: what a
// Windows user typing the same keys gets, and what CP932 can hold.
std::string MapJisForms(std::string_view utf8);

// Memo content: UTF-8 when the bytes are valid UTF-8 (a leading BOM dropped),
// otherwise CP932. cutOff says the bytes are the head of a longer file, so a
// sequence cut off at their very end still counts as UTF-8 (and is dropped).
std::string DecodeMemoText(std::string_view bytes, bool cutOff = false);
// The same, saying whether it took the bytes as UTF-8.
std::string DecodeMemoText(std::string_view bytes, bool cutOff, bool& utf8);

// Lines of memo content: CR LF, a lone CR and a lone LF each end a line (the
// settings file's rule, LogLines::LineEnds::CrLfOrCrOrLf).
std::vector<std::string> SplitMemoLines(std::string_view text);

// The lines of the head of a memo as it is shown: decoded as memo text (cut off
// when the head is as long as the read asked for, maxBytes) and split.
std::vector<std::string> MemoHeadLines(std::string_view head, std::size_t maxBytes);

} // namespace patapata
