#include "find/TextMarks.h"

#include "find/TextFold.h"

#include <unicode/unorm2.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace patapata {

namespace {

// One piece of the text that folds on its own, and where its fold lies.
struct Piece
{
    std::size_t begin = 0;       // in the text
    std::size_t end = 0;         // in the text
    std::size_t foldedBegin = 0; // in the folded text
};

// Cuts the text where the normaliser says nothing composes across, the cuts
// the fold itself makes, and folds each piece: the pieces' folds end to end
// are the fold of the whole.
std::vector<Piece> foldPieces(std::string_view utf8, std::string& folded)
{
    const UNormalizer2* n = FoldNormalizer();
    std::vector<Piece> pieces;
    const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int32_t>(utf8.size());
    std::int32_t i = 0;
    bool open = false; // the last code point may join the next one
    while (i < length) {
        const std::int32_t at = i;
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        const bool before = c < 0 || !n || unorm2_hasBoundaryBefore(n, c);
        if (pieces.empty() || !open || before)
            pieces.push_back({static_cast<std::size_t>(at), 0, 0});
        pieces.back().end = static_cast<std::size_t>(i);
        open = c >= 0 && n && !unorm2_hasBoundaryAfter(n, c);
    }
    for (Piece& piece : pieces) {
        piece.foldedBegin = folded.size();
        AppendFoldedText(utf8.substr(piece.begin, piece.end - piece.begin), folded);
    }
    return pieces;
}

// The piece whose fold holds the folded byte at.
const Piece& pieceAt(const std::vector<Piece>& pieces, std::size_t at)
{
    auto next = std::upper_bound(pieces.begin(), pieces.end(), at,
                                 [](std::size_t a, const Piece& p) { return a < p.foldedBegin; });
    return *(next - 1);
}

bool isUtf8Lead(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

} // namespace

std::vector<TextSpan> FoldedMatches(std::string_view utf8, const std::vector<std::string>& words)
{
    std::vector<TextSpan> spans;
    if (utf8.empty() || words.empty())
        return spans;
    std::string folded;
    folded.reserve(utf8.size() + utf8.size() / 8);
    const std::vector<Piece> pieces = foldPieces(utf8, folded);
    for (const std::string& word : words) {
        if (word.empty())
            continue;
        std::size_t from = 0;
        while ((from = folded.find(word, from)) != std::string::npos) {
            spans.push_back(
                {pieceAt(pieces, from).begin, pieceAt(pieces, from + word.size() - 1).end});
            // The next match may overlap this one, from its next character.
            do
                ++from;
            while (from < folded.size() && !isUtf8Lead(folded[from]));
        }
    }
    std::sort(spans.begin(), spans.end(),
              [](const TextSpan& a, const TextSpan& b) { return a.begin < b.begin; });
    std::vector<TextSpan> joined;
    for (const TextSpan& span : spans) {
        if (!joined.empty() && span.begin <= joined.back().end)
            joined.back().end = std::max(joined.back().end, span.end);
        else
            joined.push_back(span);
    }
    return joined;
}

} // namespace patapata
