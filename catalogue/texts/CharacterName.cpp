#include "catalogue/texts/CharacterName.h"

#include "store/text/TextCodec.h"

#include <cstdio>
#include <locale.h>
#include <wchar.h>
#include <wctype.h>

namespace patapata {

namespace {

// glibc's own Unicode tables, independent of the user's locale.
locale_t unicodeLocale()
{
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    return locale;
}

enum class Look
{
    Shows,
    Combining,
    Nothing
};

Look lookOf(char32_t cp)
{
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0))
        return Look::Nothing;
    const locale_t locale = unicodeLocale();
    if (locale == locale_t(nullptr))
        return Look::Shows;
    const wint_t c = static_cast<wint_t>(cp);
    static const wctype_t combining = wctype_l("combining", locale);
    if (combining != 0 && iswctype_l(c, combining, locale))
        return Look::Combining;
    if (!iswprint_l(c, locale) || (cp != U' ' && iswspace_l(c, locale)))
        return Look::Nothing;
    // Zero width without combining: format characters such as U+200F.
    const locale_t old = uselocale(locale);
    const int width = wcwidth(static_cast<wchar_t>(cp));
    uselocale(old);
    return width > 0 ? Look::Shows : Look::Nothing;
}

std::string hexName(const char* format, unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

std::string CharacterName(std::string_view character)
{
    char32_t cp = 0;
    if (!Utf8CodePoint(character, cp))
        return hexName("(0x%02X)",
                       character.empty() ? 0u : static_cast<unsigned char>(character[0]));
    const std::string code = hexName("(U+%04X)", static_cast<unsigned>(cp));
    switch (lookOf(cp)) {
    case Look::Shows:
        return "「" + std::string(character) + "」";
    case Look::Combining:
        return "「\u25CC" + std::string(character) + "」" + code;
    case Look::Nothing:
        break;
    }
    return code;
}

} // namespace patapata
