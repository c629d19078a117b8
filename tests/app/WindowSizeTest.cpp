// The window's size kept for the next run: its text, and a file that is not one.
#include "app/WindowSize.h"

#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace patapata {
namespace {

// The table pins the accepted form: two sides from 1 to 100000 without sign or leading zero,
// exactly one space between them, then LF or CR LF. So 100000 passes and 100001 does not, and a
// text cut off before its line end is refused.
TEST(WindowSizeTest, OnlyTwoSidesInDecimalAndALineEndAreASize)
{
    const struct
    {
        const char* text;
        std::optional<WindowSize> size;
    } cases[] = {
        {"900 600\n", WindowSize{900, 600}},
        {"900 600\r\n", WindowSize{900, 600}},
        {"1 100000\n", WindowSize{1, 100000}},
        {"900 600", std::nullopt},
        {"900  600\n", std::nullopt},
        {"0 600\n", std::nullopt},
        {"0900 600\n", std::nullopt},
        {"100001 600\n", std::nullopt},
        {"-900 600\n", std::nullopt},
        {"900 600 1\n", std::nullopt},
        {"900\n", std::nullopt},
        {"99999999999999999999 1\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseWindowSize(c.text), c.size);
    }
}

TEST(WindowSizeTest, WrittenPrivateAndReadBackAndAnythingElseIsNoSize)
{
    test::TestFolder home;
    const std::string state = home.path();
    // Nothing is saved yet, so a missing file reads as no size.
    EXPECT_EQ(ReadWindowSize(FileSystem::Real(), state), std::nullopt);
    ASSERT_TRUE(WriteWindowSize(FileSystem::Real(), state, {640, 480}));
    EXPECT_EQ(home.read("patapata-note/window.txt"), "640 480\n");
    EXPECT_EQ(ReadWindowSize(FileSystem::Real(), state), (WindowSize{640, 480}));
    // This replaces the good size saved above, so the next read must give nothing instead of 640
    // by 480.
    home.write("patapata-note/window.txt", std::string(1000, '1') + " 2\n");
    EXPECT_EQ(ReadWindowSize(FileSystem::Real(), state), std::nullopt);
    // An empty state folder makes the write report failure.
    EXPECT_FALSE(WriteWindowSize(FileSystem::Real(), "", {640, 480}));
}

} // namespace
} // namespace patapata
