#include "catalogue/TextFold.h"

#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <vector>

namespace patapata {

namespace {

const UNormalizer2* normalizer()
{
    static const UNormalizer2* instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const UNormalizer2* n = unorm2_getNFKCCasefoldInstance(&status);
        return U_SUCCESS(status) ? n : nullptr;
    }();
    return instance;
}

bool isAscii(unsigned char c)
{
    return c < 0x80;
}

// Katakana for hiragana, including the iteration marks.
void hiraganaToKatakana(std::u16string_view in, std::u16string& out)
{
    out.assign(in);
    for (char16_t& c : out) {
        if ((c >= 0x3041 && c <= 0x3096) || c == 0x309D || c == 0x309E)
            c = static_cast<char16_t>(c + 0x60);
    }
}

// Folds one stretch of text holding non-ASCII characters, appending to out.
void foldWithIcu(std::string_view utf8, std::string& out)
{
    thread_local std::u16string source;
    thread_local std::u16string normal;
    thread_local std::u16string kana;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    source.resize(utf8.size() + 1);
    u_strFromUTF8WithSub(source.data(), static_cast<int32_t>(source.size()), &length, utf8.data(),
                         static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) {
        out.append(utf8);
        return;
    }
    source.resize(static_cast<std::size_t>(length));

    const UNormalizer2* n = normalizer();
    std::u16string_view normalised = source;
    if (n) {
        // NFKC rarely grows a text by much; one retry covers the rest.
        normal.resize(source.size() * 2 + 16);
        for (int attempt = 0; attempt < 2; ++attempt) {
            status = U_ZERO_ERROR;
            length = unorm2_normalize(n, source.data(), static_cast<int32_t>(source.size()),
                                      normal.data(), static_cast<int32_t>(normal.size()), &status);
            if (status != U_BUFFER_OVERFLOW_ERROR)
                break;
            normal.resize(static_cast<std::size_t>(length) + 1);
        }
        if (U_SUCCESS(status))
            normalised = std::u16string_view(normal.data(), static_cast<std::size_t>(length));
    }
    hiraganaToKatakana(normalised, kana);

    const std::size_t at = out.size();
    out.resize(at + kana.size() * 3 + 1);
    status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data() + at, static_cast<int32_t>(out.size() - at), &length, kana.data(),
                       static_cast<int32_t>(kana.size()), 0xFFFD, nullptr, &status);
    out.resize(U_SUCCESS(status) ? at + static_cast<std::size_t>(length) : at);
}

} // namespace

std::string FoldText(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size() + utf8.size() / 8);
    std::size_t i = 0;
    const std::size_t size = utf8.size();
    while (i < size) {
        // ASCII folds to itself but for upper case, without a trip through ICU.
        std::size_t ascii = i;
        while (ascii < size && isAscii(static_cast<unsigned char>(utf8[ascii])))
            ++ascii;
        // The last ASCII character may take a combining mark that follows it.
        std::size_t plainEnd = ascii < size && ascii > i ? ascii - 1 : ascii;
        for (std::size_t k = i; k < plainEnd; ++k) {
            const char c = utf8[k];
            out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
        }
        if (ascii >= size)
            break;
        // The non-ASCII stretch ends before an ASCII character that is followed
        // by another one or by the end: nothing composes across that point.
        std::size_t end = ascii;
        while (end < size) {
            if (isAscii(static_cast<unsigned char>(utf8[end])) &&
                (end + 1 >= size || isAscii(static_cast<unsigned char>(utf8[end + 1]))))
                break;
            ++end;
        }
        foldWithIcu(utf8.substr(plainEnd, end - plainEnd), out);
        i = end;
    }
    return out;
}

std::vector<std::string> FoldedQueryWords(std::string_view utf8)
{
    const std::string folded = FoldText(utf8);
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < folded.size()) {
        const std::size_t end = folded.find_first_of(" \t\r\n", i);
        const std::size_t stop = end == std::string::npos ? folded.size() : end;
        if (stop > i)
            words.emplace_back(folded.substr(i, stop - i));
        i = stop + 1;
    }
    return words;
}

} // namespace patapata
