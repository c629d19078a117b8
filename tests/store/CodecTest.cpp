#include "store/text/TextCodec.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <sstream>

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
    for (const char* ch : {"¥", "é", "\xF0\x9F\x98\x80", "‾", "€", "\u0301"}) {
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

// The JIS forms Linux input methods type, and the CP932 forms they are stored as.
struct JisForm
{
    const char* jis;
    const char* cp932;
    const char* bytes;
};
const JisForm kJisForms[] = {
    {"\u301C", "\uFF5E", "81 60"}, // 〜 as in 10時〜12時
    {"\u2212", "\uFF0D", "81 7C"}, // −
    {"\u2016", "\u2225", "81 61"}, // ‖
    {"\u2014", "\u2015", "81 5C"}, // —
    {"\u00A2", "\uFFE0", "81 91"}, // ¢
    {"\u00A3", "\uFFE1", "81 92"}, // £
    {"\u00AC", "\uFFE2", "81 CA"}, // ¬
};

TEST(Cp932, JisFormsAreStoredAsTheFormsCp932Holds)
{
    for (const JisForm& f : kJisForms) {
        SCOPED_TRACE(f.jis);
        EXPECT_EQ(MapJisForms(f.jis), f.cp932);
        for (const char* text : {f.jis, f.cp932}) {
            auto encoded = EncodeCp932(std::string("10時") + text + "12時");
            ASSERT_TRUE(encoded) << encoded.error().detail;
            EXPECT_EQ(*encoded, Hex("31 30 8E 9E") + Hex(f.bytes) + Hex("31 32 8E 9E"));
        }
        // Decoding is unchanged: the bytes read back as the CP932 form.
        EXPECT_EQ(DecodeCp932(Hex(f.bytes)), f.cp932);
    }
    // Everything else passes through the mapping as it is, invalid bytes included.
    for (const char* text :
         {"", "abc", "\u3042\u301D\u2213\u00A1\u00A5", "\xE3\x80", "\xC2", "\xFF\xE2\x80\x95"})
        EXPECT_EQ(MapJisForms(text), text);
    // What has no CP932 form at all is still refused, named after the mapping.
    auto refused = EncodeCp932("\u00A2\u00E9");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().detail, "\u00E9");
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

// The table decoder is iconv's answer byte for byte: every byte alone, every
// pair, every pair before each kind of byte, and random bytes, bad ones
// included (those go to iconv whole).
TEST(Cp932, TableDecodesAsIconvDoes)
{
    int differing = 0;
    auto check = [&](const std::string& bytes) {
        if (DecodeCp932(bytes) != DecodeCp932WithIconv(bytes) && ++differing < 10)
            ADD_FAILURE() << testing::PrintToString(bytes);
    };
    for (int a = 0; a < 256; ++a) {
        check(std::string(1, static_cast<char>(a)));
        for (int b = 0; b < 256; ++b) {
            const std::string pair{static_cast<char>(a), static_cast<char>(b)};
            check(pair);
            check("x" + pair + "\x82\xA0");
        }
    }
    std::mt19937 random(7);
    const char* const pieces[] = {"a",    "\r\n",     "\x82\xA0", "\x88\x9F", "\xB1",
                                  "\xDE", "\x81\x40", "\x87\x40", "\xED\x40", "\xFA\x40",
                                  "\x81", "\x80",     "\xA0",     "\xFD",     "\xFF",
                                  "\x82", "\x5C",     "\x7E",     "\xEF\xFC", "\xF0\x40"};
    for (int n = 0; n < 20000; ++n) {
        std::string bytes;
        const int count = static_cast<int>(random() % 16);
        for (int k = 0; k < count; ++k)
            bytes += pieces[random() % std::size(pieces)];
        check(bytes);
    }
    EXPECT_EQ(differing, 0);
}

TEST(MemoText, Utf8OrCp932)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        bool cutOff; // the bytes are the head of a longer file
        std::string text;
    };
    static const Case cases[] = {
        {"ASCII", "abc", false, "abc"},
        {"UTF-8", "日本", false, "日本"},
        {"BOM dropped", Hex("EF BB BF") + "日本", false, "日本"},
        {"head cut off inside a character", "日" + Hex("E6 9C"), true, "日"},
        {"CP932", Hex("93 FA 96 7B"), false, "日本"},
        {"overlong is not UTF-8", Hex("C0 AF"), false, "ﾀｯ"},
        {"surrogate is not UTF-8", Hex("ED A0 80"), false, "恝\xEF\xBF\xBD"},
        {"half-width katakana", Hex("D2 D3"), false, "ﾒﾓ"},
        // CP932 that is ASCII up to a last character whose lead byte also
        // starts UTF-8: the whole line is CP932, its last character kept.
        {"CP932 ending in half-width katakana", "memo" + Hex("D2"), false, "memoﾒ"},
        {"CP932 ending in a kanji", "TODO " + Hex("E3 81"), false, "TODO 縺"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeMemoText(c.bytes, c.cutOff), c.text);
    }
}

} // namespace
} // namespace patapata

namespace patapata {
namespace {

// Every single byte and every lead/trail pair of CP932's double-byte ranges.
std::vector<std::string> AllCodes()
{
    std::vector<std::string> codes;
    for (int b = 0; b < 0x100; ++b)
        codes.emplace_back(1, static_cast<char>(b));
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (lead > 0x9F && lead < 0xE0)
            continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail == 0x7F)
                continue;
            codes.push_back({static_cast<char>(lead), static_cast<char>(trail)});
        }
    }
    return codes;
}

// The one character a code decodes to, or nothing when it is not a code.
std::string CharacterOf(const std::string& code)
{
    std::string text = DecodeCp932(code);
    if (text.find("\xEF\xBF\xBD") != std::string::npos)
        return {};
    std::size_t starts = 0;
    for (unsigned char c : text)
        starts += (c & 0xC0) != 0x80;
    return starts == 1 ? text : std::string();
}

// One code point to UTF-8 and back, at every length's edges.
TEST(Utf8, CodePointsGoToBytesAndBack)
{
    for (const char32_t c :
         {U'\0', U'\x7F', U'\x80', U'\u07FF', U'\u0800', U'\uFFFF', U'\U00010000', U'\U0010FFFF'}) {
        SCOPED_TRACE(static_cast<unsigned>(c));
        const std::string bytes = Utf8Of(c);
        EXPECT_EQ(bytes.size(), c < 0x80 ? 1u : c < 0x800 ? 2u : c < 0x10000 ? 3u : 4u);
        char32_t back = 0;
        EXPECT_TRUE(Utf8CodePoint(bytes, back));
        EXPECT_EQ(back, c);
    }
}

TEST(Cp932, EveryCodeDecodesAndEncodesBack)
{
    std::map<std::string, std::set<std::string>> codesOf;
    for (const std::string& code : AllCodes()) {
        std::string ch = CharacterOf(code);
        if (!ch.empty())
            codesOf[ch].insert(code);
    }
    // JIS X 0208, NEC and IBM extensions, half-width katakana, ASCII, user area.
    EXPECT_GT(codesOf.size(), 9000u);

    std::size_t changed = 0;
    for (const auto& [ch, codes] : codesOf) {
        auto encoded = EncodeCp932(ch);
        ASSERT_TRUE(encoded) << testing::PrintToString(*codes.begin());
        // A character comes back as one of its own codes; only one with
        // several codes (NEC and IBM duplicates) can come back as another.
        EXPECT_EQ(codes.count(*encoded), 1u) << testing::PrintToString(*encoded);
        if (codes.size() > 1)
            changed += codes.size() - 1;
    }
    EXPECT_GT(changed, 300u);
    EXPECT_LT(changed, 500u);

    // Exactly the characters no code decodes to are refused.
    for (char32_t cp = 1; cp < 0x30000; ++cp) {
        if (cp >= 0xD800 && cp < 0xE000)
            continue;
        std::string ch = Utf8Of(cp);
        auto encoded = EncodeCp932(ch);
        // The JIS forms are stored as the forms CP932 holds.
        const std::string form = MapJisForms(ch);
        if (form != ch) {
            ASSERT_TRUE(encoded) << "U+" << std::hex << unsigned(cp);
            EXPECT_EQ(codesOf[form].count(*encoded), 1u);
            continue;
        }
        ASSERT_EQ(encoded.ok(), codesOf.count(ch) == 1) << "U+" << std::hex << unsigned(cp);
        if (!encoded) {
            EXPECT_EQ(encoded.error().detail, ch);
        }
    }
}

TEST(Cp932, DuplicateCodesEncodeAsWindowsDoes)
{
    struct Case
    {
        const char* codes; // every code of one character; the first is what encoding gives
    };
    static const Case cases[] = {
        {"81 E0  87 90"},        // ≒: JIS X 0208 before NEC row 13
        {"81 BE  87 9C"},        // ∪
        {"81 E6  87 9A  FA 5B"}, // ∵
        {"81 CA  EE F9  FA 54"}, // ￢
        {"87 54  FA 4A"},        // Ⅰ: NEC row 13 before IBM
        {"FA 40  EE EF"},        // ⅰ: IBM before NEC-selected IBM
        {"FA 5C  ED 40"},        // 纊
        {"FA 55  EE FA"},        // ￤
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codes);
        std::istringstream in(c.codes);
        std::vector<std::string> codes;
        std::string a, b;
        while (in >> a >> b)
            codes.push_back(Hex(a + " " + b));
        const std::string ch = DecodeCp932(codes[0]);
        for (const std::string& code : codes)
            EXPECT_EQ(DecodeCp932(code), ch);
        auto encoded = EncodeCp932(ch);
        ASSERT_TRUE(encoded);
        EXPECT_EQ(*encoded, codes[0]);
    }
}

} // namespace
} // namespace patapata
