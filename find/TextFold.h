#pragma once

#include <string>
#include <string_view>
#include <vector>

struct UNormalizer2;

namespace patapata {

// ICU's NFKC case fold, the fold every search and mark is made by; null
// where ICU has none.
const UNormalizer2* FoldNormalizer();

// Text as the finder compares it: NFKC with case folding (full-width Latin and
// digits become ASCII, half-width katakana full-width with its voicing marks
// joined, upper case lower), then hiragana as katakana. Input and output are
// UTF-8; a byte that is not UTF-8 becomes U+FFFD. Line ends are kept, so a
// folded text has the lines of its source.
std::string FoldText(std::string_view utf8);
// FoldText appended to out. Safe to call from several threads at once.
void AppendFoldedText(std::string_view utf8, std::string& out);

// The same fold asked of ICU for the whole text, with no table: what FoldText
// must equal byte for byte (for tests and the benchmark).
std::string FoldTextWithIcu(std::string_view utf8);

// What a folded text depends on besides its source: this fold's own rules and
// the ICU and Unicode versions it asks. Texts folded under another are folded anew.
std::string FoldVersion();

// The words of a query: its folded text split at spaces (half-width or
// full-width, since folding makes one of the other), tabs and line ends; no
// empty word.
std::vector<std::string> FoldedQueryWords(std::string_view utf8);

} // namespace patapata
