// The memo-text decoder (UTF-8 or CP932, heads cut off) and its line split.
#include "FuzzCheck.h"
#include "store/text/TextCodec.h"

#include <string>

using namespace patapata;
using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes = fuzz::Bytes(data, size);
    for (bool cutOff : {false, true}) {
        const std::string text = DecodeMemoText(bytes, cutOff);
        Check(fuzz::IsUtf8(text), "memo text decodes to UTF-8");
        if (fuzz::IsUtf8(bytes) && bytes.substr(0, 3) != "\xEF\xBB\xBF")
            Check(text == bytes, "UTF-8 without a BOM is taken as it is");
        for (const std::string& line : SplitMemoLines(text)) {
            Check(line.find_first_of("\r\n") == std::string::npos, "no line end in a line");
            Check(fuzz::IsUtf8(line), "lines split between characters");
        }
    }
    return 0;
}
