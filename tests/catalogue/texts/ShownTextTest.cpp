// What the windows show of long cells and captions, and how refused characters are named.
#include "catalogue/texts/ShownText.h"
#include "catalogue/texts/CharacterName.h"

#include <gtest/gtest.h>

#include <string>

namespace patapata {
namespace {

const std::string kEllipsis = "\u2026";
const std::size_t N = kShownCharacters;

std::string Repeat(const std::string& piece, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

TEST(ShownText, CutAfterTheCapWithAnEllipsis)
{
    struct Case
    {
        const char* name;
        std::string cell;  // CP932 bytes
        std::string shown; // UTF-8
    };
    const Case cases[] = {
        {"empty", "", ""},
        {"one below the cap", std::string(N - 1, 'a'), std::string(N - 1, 'a')},
        {"at the cap", std::string(N, 'a'), std::string(N, 'a')},
        {"one past the cap", std::string(N + 1, 'a'), std::string(N, 'a') + kEllipsis},
        {"double-byte at the cap", Repeat("\x82\xA0", N), Repeat("あ", N)},
        {"double-byte past the cap", Repeat("\x82\xA0", N + 1), Repeat("あ", N) + kEllipsis},
        {"mixed widths past the cap", std::string("a").append(Repeat("\x82\xA0", N)),
         std::string("a").append(Repeat("あ", N - 1)) + kEllipsis},
        {"a byte that is no CP932 counts as one", Repeat("\x80", N + 1),
         Repeat("\uFFFD", N) + kEllipsis},
        {"a lead byte cut off at the head's end", Repeat("a", 2 * N + 1) + "\x82\xA0",
         std::string(N, 'a') + kEllipsis},
        {"megabytes", std::string(20 * 1024 * 1024, 'x'), std::string(N, 'x') + kEllipsis},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShownCellText(c.cell), c.shown);
    }
    // Captions are UTF-8 already.
    EXPECT_EQ(ShownText(Repeat("ぱ", N)), Repeat("ぱ", N));
    EXPECT_EQ(ShownText(Repeat("ぱ", N + 1)), Repeat("ぱ", N) + kEllipsis);
    EXPECT_EQ(ShownText(Repeat("\xF0\x9F\x98\x80", N + 5)),
              Repeat("\xF0\x9F\x98\x80", N) + kEllipsis);
}

TEST(CharacterName, WhatShowsAndWhatIsNamedByCodePoint)
{
    struct Case
    {
        std::string character;
        const char* name;
    };
    const Case cases[] = {
        {"a", "「a」"},
        {"é", "「é」"},
        {"😀", "「😀」"},
        {"〜", "「〜」"},
        {"\u0301", "「\u25CC\u0301」(U+0301)"},
        {"\u20DD", "「\u25CC\u20DD」(U+20DD)"},
        {"\uFE0F", "「\u25CC\uFE0F」(U+FE0F)"},
        {"\U000E0100", "「\u25CC\U000E0100」(U+E0100)"},
        {"\u200F", "(U+200F)"},
        {"\u200B", "(U+200B)"},
        {"\uFEFF", "(U+FEFF)"},
        {"\u2003", "(U+2003)"},
        {std::string(1, '\0'), "(U+0000)"},
        {"\t", "(U+0009)"},
        {"\x7F", "(U+007F)"},
        {"\u0085", "(U+0085)"},
        {"\U0010FFFF", "(U+10FFFF)"},
        {"\xFF", "(0xFF)"},
        {"\xC3", "(0xC3)"},
        {"\xED\xA0\x80", "(0xED)"}, // a surrogate is no UTF-8
        {"\xC0\xAF", "(0xC0)"},     // nor is an overlong form
        {"", "(0x00)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CharacterName(c.character), c.name);
    }
}

} // namespace
} // namespace patapata
