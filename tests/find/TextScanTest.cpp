#include "find/TextScan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace patapata {
namespace {

const ScanKind kKinds[] = {ScanKind::Memmem, ScanKind::Sse2, ScanKind::Avx2};

// Every way finds what std::string_view::find finds: needles of every length
// up to past two vector blocks, at every place, over a small alphabet so that
// first and last bytes agree often without the needle standing there.
TEST(TextScanTest, EveryWayFindsWhatFindFinds)
{
    std::mt19937 random(5);
    const char alphabet[] = {'a', 'b', '\n', '\xE3', '\x81', '\x82'};
    int checked = 0;
    for (ScanKind kind : kKinds) {
        if (!ScanKindRuns(kind))
            continue;
        SCOPED_TRACE(ScanKindName(kind));
        for (int n = 0; n < 3000; ++n) {
            std::string haystack(random() % 200, 'a');
            for (char& c : haystack)
                c = alphabet[random() % std::size(alphabet)];
            std::string needle;
            if (!haystack.empty() && random() % 2) {
                // A piece of the haystack, maybe changed in one byte.
                const std::size_t from = random() % haystack.size();
                needle = haystack.substr(from, 1 + random() % 70);
                if (random() % 3 == 0)
                    needle[random() % needle.size()] = alphabet[random() % std::size(alphabet)];
            } else {
                needle.resize(random() % 6);
                for (char& c : needle)
                    c = alphabet[random() % std::size(alphabet)];
            }
            ASSERT_EQ(FindBytesWith(kind, haystack, needle),
                      std::string_view(haystack).find(needle))
                << testing::PrintToString(haystack) << " " << testing::PrintToString(needle);
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
    const std::string text = "first line\nsecond 議事録 line\n";
    EXPECT_EQ(FindBytes(text, "議事録"), text.find("議事録"));
    EXPECT_EQ(FindBytes(text, "line\nsecond"), 6u);
    EXPECT_EQ(FindBytes(text, "absent"), std::string_view::npos);
}

} // namespace
} // namespace patapata
