#include "TestFolder.h"
#include "TextCodec.h"

#include <gtest/gtest.h>

namespace patapata {
namespace {

using test::Hex;

TEST(Cp932, KnownCodesByHand)
{
    struct Case
    {
        const char* text;
        const char* bytes;
    };
    static const Case cases[] = {
        {"あ", "82 A0"},
        {"ｱ", "B1"},
        {"ﾒﾓ", "D2 D3"},
        {"～", "81 60"},
        {"\\", "5C"},
        {"~", "7E"},
        {"ぱたぱたノート", "82 CF 82 BD 82 CF 82 BD 83 6D 81 5B 83 67"},
        {"①", "87 40"},
        {"≒", "81 E0"},
        {"纊", "FA 5C"},
        {"ー", "81 5B"},
        {"－", "81 7C"},
        {"＼", "81 5F"},
        {"A\tB", "41 09 42"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto encoded = EncodeCp932(c.text);
        ASSERT_TRUE(encoded) << encoded.error().detail;
        EXPECT_EQ(*encoded, Hex(c.bytes));
        EXPECT_EQ(DecodeCp932(Hex(c.bytes)), c.text);
    }
}

TEST(Cp932, RefusesWhatDoesNotComeBack)
{
    for (const char* ch : {"¥", "é", "〜", "\xF0\x9F\x98\x80", "‾", "€"}) {
        SCOPED_TRACE(ch);
        auto encoded = EncodeCp932(std::string("ok ") + ch + " ok");
        ASSERT_FALSE(encoded);
        EXPECT_EQ(encoded.error().code, ErrorCode::Encoding);
        EXPECT_EQ(encoded.error().detail, ch);
    }
    auto invalid = EncodeCp932("a\xFF");
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().code, ErrorCode::Encoding);
}

TEST(Cp932, DecodingNeverFails)
{
    EXPECT_EQ(DecodeCp932(""), "");
    EXPECT_EQ(DecodeCp932(Hex("82 A0 80 82 A2")), "あ\xEF\xBF\xBDい");
    EXPECT_EQ(DecodeCp932(Hex("82")), "\xEF\xBF\xBD");
    EXPECT_EQ(DecodeCp932(Hex("41 00 42")), std::string("A\0B", 3));
    // NEC and IBM duplicates decode to the one character they share.
    EXPECT_EQ(DecodeCp932(Hex("87 90")), DecodeCp932(Hex("81 E0")));
    EXPECT_EQ(DecodeCp932(Hex("ED 40")), DecodeCp932(Hex("FA 5C")));
}

TEST(MemoText, Utf8OrCp932)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        std::string text;
    };
    static const Case cases[] = {
        {"ASCII", "abc", "abc"},
        {"UTF-8", "日本", "日本"},
        {"BOM dropped", Hex("EF BB BF") + "日本", "日本"},
        {"cut off at the end", "日" + Hex("E6 9C"), "日"},
        {"CP932", Hex("93 FA 96 7B"), "日本"},
        {"overlong is not UTF-8", Hex("C0 AF"), "ﾀｯ"},
        {"surrogate is not UTF-8", Hex("ED A0 80"), "恝\xEF\xBF\xBD"},
        {"half-width katakana", Hex("D2 D3"), "ﾒﾓ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeMemoText(c.bytes), c.text);
    }
}

} // namespace
} // namespace patapata
