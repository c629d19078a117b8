#include "find/MemoChanges.h"
#include "support/FakeFolderEvents.h"

#include <gtest/gtest.h>

namespace patapata {
namespace {

using Names = std::unordered_set<std::string>;

TEST(MemoChangesTest, EverythingUntilAWatchRunsThenTheNamesItTells)
{
    auto state = std::make_shared<test::FakeFolderEvents::State>();
    auto& shared = *state;
    MemoChanges changes(std::make_unique<test::FakeFolderEvents>(state), "/p/memodata");

    MemoChanges::Changed first = changes.Take();
    EXPECT_TRUE(first.everything);
    EXPECT_EQ(shared.watches, 1); // watched before the caller looks at every memo
    EXPECT_EQ(shared.folder, "/p/memodata");
    EXPECT_TRUE(changes.watching());

    shared.queued.push_back({{"1.txt", "2.txt", "1.txt"}, false});
    MemoChanges::Changed some = changes.Take();
    EXPECT_FALSE(some.everything);
    EXPECT_EQ(some.names, (Names{"1.txt", "2.txt"}));

    MemoChanges::Changed none = changes.Take();
    EXPECT_FALSE(none.everything);
    EXPECT_TRUE(none.names.empty());
    EXPECT_EQ(shared.watches, 1);
}

TEST(MemoChangesTest, ALostWatchSendsEveryMemoBackAndIsMadeAgain)
{
    auto state = std::make_shared<test::FakeFolderEvents::State>();
    auto& shared = *state;
    MemoChanges changes(std::make_unique<test::FakeFolderEvents>(state), "/p/memodata");
    changes.Take();

    // An overflow (or the folder removed) with names told before it.
    shared.queued.push_back({{"1.txt"}, true});
    EXPECT_TRUE(changes.Take().everything);
    EXPECT_EQ(shared.watches, 2);

    // The folder cannot be watched again yet: every call says everything and tries again.
    shared.queued.push_back({{}, true});
    shared.watchable = false;
    EXPECT_TRUE(changes.Take().everything);
    EXPECT_FALSE(changes.watching());
    EXPECT_TRUE(changes.Take().everything);
    EXPECT_EQ(shared.watches, 4);

    shared.watchable = true;
    EXPECT_TRUE(changes.Take().everything);
    shared.queued.push_back({{"3.txt"}, false});
    EXPECT_EQ(changes.Take().names, Names{"3.txt"});
}

TEST(MemoChangesTest, NoWatchMeansEverythingEveryTime)
{
    MemoChanges changes(nullptr, "/p/memodata");
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(changes.Take().everything);
    EXPECT_FALSE(changes.watching());
}

} // namespace
} // namespace patapata
