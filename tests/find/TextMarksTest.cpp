// Where a query's words lie in a text, as the find window marks them.
#include "find/TextMarks.h"
#include "find/TextFold.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace patapata {
namespace {

// The text's own bytes each span covers.
std::vector<std::string> marked(const std::string& text, const std::string& query)
{
    std::vector<std::string> parts;
    for (const TextSpan& span : FoldedMatches(text, FoldedQueryWords(query)))
        parts.push_back(text.substr(span.begin, span.end - span.begin));
    return parts;
}

TEST(TextMarksTest, MarksTheOriginalCharactersOfFoldedMatches)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::string query;
        std::vector<std::string> marks;
    };
    const Case cases[] = {
        {"hiragana finds half-width katakana", "今日のﾒﾓです", "めも", {"ﾒﾓ"}},
        {"and full-width katakana", "メモ帳とﾒﾓ", "めも", {"メモ", "ﾒﾓ"}},
        {"a voiced half-width kana is one piece", "ｶﾞｲﾄﾞﾌﾞｯｸ", "がいど", {"ｶﾞｲﾄﾞ"}},
        {"a voiced kana is no match of the plain one", "ｶﾞｲﾄﾞ", "か", {}},
        {"full-width Latin and case", "Ｍｅｍｏ and MEMO", "memo", {"Ｍｅｍｏ", "MEMO"}},
        {"a character folding to several is taken whole", "①㍿の件", "式会", {"㍿"}},
        {"a combining mark joins its base",
         "cafe\xCC\x81 caf\xC3\xA9",
         "café",
         {"cafe\xCC\x81", "caf\xC3\xA9"}},
        {"several words, in text order", "beta alpha gamma", "gamma alpha", {"alpha", "gamma"}},
        {"overlapping matches join", "aaaa", "aa", {"aaaa"}},
        {"touching matches of two words join", "ﾒﾓ帳", "めも 帳", {"ﾒﾓ帳"}},
        {"bytes that are not UTF-8 are no match and cut nothing",
         "x\xFF"
         "memo\xFE",
         "memo",
         {"memo"}},
        {"no word found", "nothing here", "めも", {}},
        {"an empty query", "text", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(marked(c.text, c.query), c.marks);
    }
}

TEST(TextMarksTest, SpansAreByteOffsetsOfTheText)
{
    const std::string text = "ab ﾒﾓ cd";
    EXPECT_EQ(FoldedMatches(text, FoldedQueryWords("メモ")), (std::vector<TextSpan>{{3, 3 + 6}}));
}

} // namespace
} // namespace patapata
