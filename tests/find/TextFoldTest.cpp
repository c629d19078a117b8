#include "find/TextFold.h"

#include "store/text/TextCodec.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace patapata {
namespace {

TEST(TextFoldTest, FoldsWidthKanaAndCase)
{
    struct Case
    {
        const char* text;
        const char* folded;
    };
    const Case cases[] = {
        {"ＡＢＣ", "abc"},                  // full-width Latin
        {"Ｍｅｍｏ１２３", "memo123"},      // and digits
        {"MeMo", "memo"},                   // ASCII case
        {"ÄÖÜ ß", "äöü ss"},                // case beyond ASCII
        {"ｶﾀｶﾅ", "カタカナ"},               // half-width katakana
        {"ﾊﾟｿｺﾝ ｶﾞｲﾄﾞ", "パソコン ガイド"}, // with its voicing marks joined
        {"ﾒﾓ帳", "メモ帳"},
        {"ひらがな", "ヒラガナ"}, // kana
        {"ゔぁ ゝゞ", "ヴァ ヽヾ"},
        {"ぱすわーど", "パスワード"},
        {"ﾒﾓ　ＡＢＣ社ﾃﾞｽ", "メモ abc社デス"},       // mixed scripts, a full-width space
        {"e\xCC\x81t\xC3\xA9", "\xC3\xA9t\xC3\xA9"}, // a combining mark after ASCII joins it
        {"①㍿", "1株式会社"},
        {"一行目\r\nＳｅｃｏｎｄ\r三\n", "一行目\r\nsecond\r三\n"}, // line ends kept
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"}, // not UTF-8
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FoldText(c.text), c.folded);
    }
}

// The table's fold must be ICU's byte for byte, wherever a code point stands:
// alone, and beside what may compose with it on either side.
TEST(TextFoldTest, EveryBmpCodePointFoldsAsIcuDoesInEveryNeighbourhood)
{
    struct Around
    {
        const char* before;
        const char* after;
    };
    const Around arounds[] = {
        {"", ""},
        {"a", "\xCC\x81"},                            // a combining acute after
        {"\xE3\x81\x8B", "\xEF\xBE\x9E"},             // か before, a half-width voicing mark after
        {"\xEF\xBD\xB6", "\xE3\x82\x99"},             // ｶ before, a combining voicing mark after
        {"\xE1\x84\x80", "\xE1\x85\xA1\xE1\x86\xA8"}, // Hangul L before, V and T after
        {"\xEA\xB0\x80", "\xE1\x86\xA8"},             // Hangul LV before, T after
        {"X", "Y"},
    };
    int differing = 0;
    for (char32_t c = 0; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        for (const Around& a : arounds) {
            const std::string text = a.before + Utf8Of(c) + a.after;
            if (FoldText(text) != FoldTextWithIcu(text) && ++differing < 10)
                ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c) << " after "
                              << a.before << " before " << a.after;
        }
    }
    EXPECT_EQ(differing, 0);
}

TEST(TextFoldTest, MixedTextFoldsAsIcuDoes)
{
    // Pieces that compose, decompose, grow or are not UTF-8, joined at random.
    const char* const pieces[] = {
        "a",
        "E",
        "Z",
        " ",
        "\r\n",
        "\r",
        "\n",
        "\t",
        "1",
        "ß",
        "\xCC\x81",
        "\xCC\x88",
        "\xCC\xA3",
        "\xCD\x82", // combining marks
        "\xE3\x82\x99",
        "\xE3\x82\x9A",
        "\xE3\x82\x9B",
        "\xE3\x82\x9C", // voicing marks
        "ﾞ",
        "ﾟ",
        "ｶ",
        "ﾊ",
        "ｳ",
        "ｰ",
        "か",
        "は",
        "う",
        "ゝ",
        "ゞ",
        "ヽ",
        "カ",
        "ハ",
        "ウ",
        "ぱ",
        "ヴ",
        "ゔ",
        "ｧ",
        "ﾒﾓ",
        "ＡＢ",
        "ｚ",
        "１",
        "\xE1\x84\x80",
        "\xE1\x84\x81",
        "\xE1\x85\xA1",
        "\xE1\x85\xB5", // Hangul jamo
        "\xE1\x86\xA8",
        "\xE1\x86\xAB",
        "가",
        "각",
        "힣",
        "ᄒ",
        "ﬁ",
        "ﬀ",
        "ﬃ",
        "ǆ",
        "Ǆ",
        "㍿",
        "㌔",
        "①",
        "\xEF\xB7\xBA",
        "ŉ",
        "İ",
        "ẞ",
        "Ω",
        "K",
        "\xF0\xA0\xAE\xB7",
        "\xF0\x9D\x90\x80",
        "\xF0\x9F\x98\x80", // supplementary
        "\xF0\x91\x82\x99",
        "\xF0\x91\x82\xBA", // a supplementary pair that composes
        "\xFF",
        "\x80",
        "\xC3",
        "\xE3\x81",
        "\xF0\x9F\x98",
        "\xED\xA0\x80", // not UTF-8
        "\xC0\xAF",
        "\xE0\x80\x80",
        "\xF4\x90\x80\x80",
        "\xF8\x88\x80\x80\x80",
        "\xEF\xBB\xBF",
        "\xE2\x80\x8B",
        "\xC2\xAD",
        "\xEF\xBF\xBD",
        "\xEF\xBF\xBE",
        "　",
        "、",
        "。",
        "漢",
        "\xE2\x84\xAB",
        "\xE2\x80\x94",
    };
    std::mt19937 random(17);
    int differing = 0;
    for (int n = 0; n < 100000; ++n) {
        std::string text;
        const int count = 1 + static_cast<int>(random() % 12);
        for (int k = 0; k < count; ++k)
            text += pieces[random() % std::size(pieces)];
        if (FoldText(text) != FoldTextWithIcu(text) && ++differing < 10)
            ADD_FAILURE() << "differs for " << testing::PrintToString(text);
    }
    EXPECT_EQ(differing, 0);
}

TEST(TextFoldTest, QueryWordsAreFoldedAndSplitAtEitherSpace)
{
    struct Case
    {
        const char* query;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"ﾒﾓ　会議", {"メモ", "会議"}},
        {"  ａ   B\t c ", {"a", "b", "c"}},
        {"ぱそこん", {"パソコン"}},
        {"　 ", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(FoldedQueryWords(c.query), c.words);
    }
}

} // namespace
} // namespace patapata
