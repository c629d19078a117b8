#include "catalogue/TextFold.h"

#include <gtest/gtest.h>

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
