// A memo's text as the finder folds it: the lines the preview shows stay the
// lines of the folded text, whatever folding removes or joins within them.
#include "FuzzCheck.h"
#include "find/MemoTexts.h"
#include "find/TextFold.h"
#include "store/text/TextCodec.h"

#include <string>
#include <vector>

using namespace patapata;
using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string decoded = DecodeMemoText(fuzz::Bytes(data, size));
    const std::string folded = FoldMemoText(decoded);
    Check(fuzz::IsUtf8(folded), "folded text is UTF-8");
    Check(folded.find('\r') == std::string::npos, "line ends are LF alone");

    // Every LF ends a folded line; the text after the last one is a line too,
    // empty when the memo ends with a line end (or its last line folds away).
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (std::size_t at = folded.find('\n'); at != std::string::npos;
         at = folded.find('\n', from)) {
        pieces.push_back(folded.substr(from, at - from));
        from = at + 1;
    }
    pieces.push_back(folded.substr(from));
    std::vector<std::string> lines = SplitMemoLines(decoded);
    if (decoded.empty() || decoded.back() == '\r' || decoded.back() == '\n')
        lines.emplace_back();
    Check(pieces.size() == lines.size(), "as many folded lines as shown lines");
    for (std::size_t k = 0; k < lines.size() && k < pieces.size(); ++k)
        Check(pieces[k] == FoldText(lines[k]), "each line folded on its own");
    return 0;
}
