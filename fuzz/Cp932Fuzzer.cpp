// CP932 encoding and decoding, the mapping of the JIS forms, and how a refused
// character is named.
#include "FuzzCheck.h"
#include "catalogue/texts/CharacterName.h"
#include "store/text/TextCodec.h"

#include <string>

using namespace patapata;
using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes = fuzz::Bytes(data, size);

    const std::string decoded = DecodeCp932(bytes);
    Check(fuzz::IsUtf8(decoded), "CP932 decodes to UTF-8");
    // Whatever decoding gives can be written back, and reads the same again.
    const Result<std::string> back = EncodeCp932(decoded);
    if (back)
        Check(DecodeCp932(*back) == decoded, "decoded text encodes back to itself");
    else
        Check(decoded.find("\uFFFD") != std::string::npos, "only a replacement is refused");

    const std::string mapped = MapJisForms(bytes);
    Check(MapJisForms(mapped) == mapped, "the mapping is done in one pass");
    Check(fuzz::IsUtf8(mapped) == fuzz::IsUtf8(bytes), "the mapping keeps UTF-8 valid");
    const Result<std::string> encoded = EncodeCp932(bytes);
    if (encoded) {
        Check(fuzz::IsUtf8(bytes), "only UTF-8 is encoded");
        Check(DecodeCp932(*encoded) == mapped, "encoded text reads back as its mapped form");
    } else {
        Check(encoded.error().code == ErrorCode::Encoding, "a refusal is an encoding error");
        const std::string name = CharacterName(encoded.error().detail);
        Check(!name.empty() && fuzz::IsUtf8(name), "a refused character has a name");
    }
    return 0;
}
