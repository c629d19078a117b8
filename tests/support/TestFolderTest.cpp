// The program folder's own promises: a fixture step that fails stops the test
// there, naming the file and the cause.
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace patapata::test {
namespace {

TEST(TestFolder, FailedFixtureStepsThrowNamingTheFile)
{
    TestFolder dir;
    dir.write("plain", "x");
    dir.makeFolder("folder");
    struct Case
    {
        const char* name;
        std::function<void()> step;
        std::string inMessage;
    };
    const Case cases[] = {
        {"write below a file", [&] { dir.write("plain/memo.ini", "x"); }, "plain/memo.ini"},
        {"write over a folder", [&] { dir.write("folder", "x"); }, dir.file("folder")},
        {"folder that exists", [&] { dir.makeFolder("folder"); }, "File exists"},
        {"text CP932 cannot hold", [] { Cp932("メモ😀"); }, "😀"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.step();
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.inMessage), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(dir.read("plain"), "x");
    EXPECT_EQ(dir.names("folder"), std::set<std::string>{});
}

TEST(TestFolder, ReadsTellAFileFromNone)
{
    TestFolder dir;
    dir.write("memodata/empty", "");
    dir.write("memodata/bytes", Hex("82 A0 00 0D 0A FF"));
    EXPECT_EQ(dir.bytes("memodata/empty"), "");
    EXPECT_EQ(dir.bytes("memodata/bytes"), std::string("\x82\xA0\0\r\n\xFF", 6));
    EXPECT_EQ(dir.bytes("memodata"), std::nullopt); // a folder is no file
    EXPECT_EQ(dir.bytes("gone"), std::nullopt);
    EXPECT_EQ(dir.read("gone"), kMissing);
    EXPECT_EQ(Cp932("メモ"), Hex("83 81 83 82"));
}

} // namespace
} // namespace patapata::test
