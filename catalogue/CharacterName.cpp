#include "catalogue/CharacterName.h"

#include <cstdio>
#include <locale.h>
#include <wchar.h>
#include <wctype.h>

namespace patapata {

namespace {

// The code point of a UTF-8 character; false when it is no valid sequence.
bool codePoint(std::string_view ch, char32_t& cp)
{
    if (ch.empty())
        return false;
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(ch[i]); };
    std::size_t len = 0;
    if (b(0) < 0x80) {
        cp = b(0);
        len = 1;
    } else if (b(0) >= 0xC2 && b(0) <= 0xDF) {
        cp = b(0) & 0x1F;
        len = 2;
    } else if (b(0) >= 0xE0 && b(0) <= 0xEF) {
        cp = b(0) & 0x0F;
        len = 3;
    } else if (b(0) >= 0xF0 && b(0) <= 0xF4) {
        cp = b(0) & 0x07;
        len = 4;
    } else {
        return false;
    }
    if (ch.size() != len)
        return false;
    for (std::size_t i = 1; i < len; ++i) {
        if ((b(i) & 0xC0) != 0x80)
            return false;
        cp = (cp << 6) | (b(i) & 0x3F);
    }
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    return cp >= smallest[len] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
}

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
    if (!codePoint(character, cp))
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
