/*
 * Checks how MemoChanges turns a folder watch's answers into either a set of memo names or the
 * word that everything must be looked at again. Each test queues batches in a fake watch, calls
 * Take and compares the result, with the count of Watch calls showing when the watch was made
 * again.
 */
#include "catalogue/MemoChanges.h"

#include <gtest/gtest.h>

#include <deque>

namespace patapata {
namespace {

// A watch whose every answer the test sets.
struct FakeFolderEvents final : FolderEvents
{
    // Kept outside the fake because MemoChanges takes the fake by unique_ptr. Each test declares
    // it before the MemoChanges, so it outlives the reference held here.
    struct Shared
    {
        bool watchable = true;
        int watches = 0;
        std::deque<FolderChanges> queued;
    };
    explicit FakeFolderEvents(Shared& shared) : shared(shared) {}
    bool Watch(const std::string& folder) override
    {
        EXPECT_EQ(folder, "/p/memodata");
        ++shared.watches;
        return shared.watchable;
    }
    FolderChanges Take() override
    {
        // An empty queue stands for a quiet folder: no names and no lost watch.
        if (shared.queued.empty())
            return {};
        FolderChanges next = std::move(shared.queued.front());
        shared.queued.pop_front();
        return next;
    }
    Shared& shared;
};

using Names = std::unordered_set<std::string>;

TEST(MemoChangesTest, EverythingUntilAWatchRunsThenTheNamesItTells)
{
    FakeFolderEvents::Shared shared;
    MemoChanges changes(std::make_unique<FakeFolderEvents>(shared), "/p/memodata");

    MemoChanges::Changed first = changes.Take();
    EXPECT_TRUE(first.everything);
    EXPECT_EQ(shared.watches, 1); // watched before the caller looks at every memo
    EXPECT_TRUE(changes.watching());

    // The name told twice comes back once, as the names are a set.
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
    FakeFolderEvents::Shared shared;
    MemoChanges changes(std::make_unique<FakeFolderEvents>(shared), "/p/memodata");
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
    // One watch at first, one after the overflow, then two refused tries: 1 + 1 + 2 = 4.
    EXPECT_EQ(shared.watches, 4);

    shared.watchable = true;
    // The watch succeeds here, yet the answer is still everything, since changes made while
    // unwatched were never told. Names alone are enough only from the next call.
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
