/*
 * Checks a worker pool and a text store by comparing them with simple models. The longest test
 * keeps a plain map from id to text beside the arena, changes both in the same way, and compares
 * the two through one shared lambda after adding, removing, taking in a block, compacting and
 * clearing. The other arena tests cover blocks that must be refused, adding from four threads at
 * once, and a scan told to stop. The random texts come from a fixed seed, so a failure repeats on
 * the next run.
 */
#include "find/TextArena.h"
#include "find/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace patapata {
namespace {

// One pool serves five jobs in a row. With 0 tasks there is nothing to count and the job only has
// to return; 1 and 3 tasks are fewer than the 4 the pool is built with.
TEST(WorkerPoolTest, EachTaskRunsOnceInEveryJob)
{
    WorkerPool pool(4);
    EXPECT_GE(pool.threads(), 1);
    for (int tasks : {0, 1, 3, 100, 1000}) {
        SCOPED_TRACE(tasks);
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(tasks));
        // Run must not return before its tasks are done, as the counters are read right after it
        // and go away at the end of the round.
        pool.Run(tasks, [&](int i) { runs[static_cast<std::size_t>(i)].fetch_add(1); });
        for (const std::atomic<int>& r : runs)
            EXPECT_EQ(r.load(), 1);
    }
}

// The arena's answer against a plain look into each text, through adds,
// removes (and the ids they free coming back), and compaction.
TEST(TextArenaTest, ScanFindsTheLiveTextsHoldingEachWord)
{
    std::mt19937 random(3);
    const char* const pieces[] = {"議事録", "会議", "ab", "a", "b", "\n", "猫", "x", "ねこ"};
    // Joins 0 to 39 pieces, so empty texts and texts with line breaks inside occur. Words also
    // form across pieces: 猫 followed by 会議 gives 猫会議.
    auto text = [&] {
        std::string t;
        const int count = static_cast<int>(random() % 40);
        for (int k = 0; k < count; ++k)
            t += pieces[random() % std::size(pieces)];
        return t;
    };
    // No piece holds an s, so "absent" can be in no text and its row must stay 0 throughout.
    const std::vector<std::string> words = {"議事録", "ab", "猫会議", "b", "x", "absent"};
    WorkerPool pool(3);
    TextArena arena;
    std::map<TextArena::Id, std::string> kept;
    // An ASSERT that fails in here leaves only this lambda; the test itself goes on to its next
    // stage.
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        std::vector<std::vector<std::uint8_t>> holding;
        arena.Scan(words, pool, holding, {});
        ASSERT_EQ(holding.size(), words.size());
        for (std::size_t w = 0; w < words.size(); ++w) {
            // Walks the ids up to idCount rather than those in kept, so an id whose text was
            // removed must be marked 0 as well.
            for (TextArena::Id id = 0; id < arena.idCount(); ++id) {
                const auto k = kept.find(id);
                const bool holds = k != kept.end() && k->second.find(words[w]) != std::string::npos;
                ASSERT_EQ(holding[w][id], holds) << words[w] << " in " << id;
            }
        }
        for (const auto& [id, t] : kept)
            ASSERT_EQ(arena.Text(id), t);
        EXPECT_EQ(arena.textCount(), kept.size());
    };

    for (int n = 0; n < 20000; ++n) { // several blocks' worth
        std::string t = text();
        const TextArena::Id id = arena.Add(t);
        // A removed text's id may be given again, but never one whose text is still kept: the map
        // entry would be overwritten and the model would lose a text.
        ASSERT_EQ(kept.count(id), 0u);
        kept[id] = std::move(t);
    }
    check("added");
    for (auto it = kept.begin(); it != kept.end();) {
        if (random() % 3 == 0) {
            arena.Remove(it->first);
            it = kept.erase(it);
        } else {
            ++it;
        }
    }
    check("a third removed");
    {
        // A block taken whole: words in the bytes before its first text and in
        // the texts given back belong to no text.
        std::string bytes = "議事録 ab x 猫会議\n";
        std::vector<TextArena::Placed> placed;
        std::vector<std::string> texts;
        for (int n = 0; n < 3000; ++n) {
            texts.push_back(text());
            // The start is taken before the text is appended. The opening line has 25 bytes, so
            // the first text starts at 25; if it is 10 bytes long, its LF is at 35 and the next
            // text starts at 36.
            placed.push_back({static_cast<std::uint32_t>(bytes.size()),
                              static_cast<std::uint32_t>(texts.back().size())});
            bytes += texts.back() + "\n";
        }
        auto data = std::make_unique<char[]>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), data.get());
        std::vector<TextArena::Id> ids;
        ASSERT_TRUE(arena.Adopt(std::move(data), bytes.size(), placed, ids));
        ASSERT_EQ(ids.size(), texts.size());
        for (std::size_t i = 0; i < ids.size(); ++i) {
            ASSERT_EQ(kept.count(ids[i]), 0u);
            if (i % 3 == 0)
                arena.Remove(ids[i]);
            else
                kept[ids[i]] = texts[i];
        }
    }
    check("a block taken whole");
    for (int n = 0; n < 3000; ++n) {
        std::string t = text();
        const TextArena::Id id = arena.Add(t);
        ASSERT_EQ(kept.count(id), 0u);
        kept[id] = std::move(t);
    }
    check("ids come back");
    for (auto it = kept.begin(); it != kept.end();) {
        if (random() % 2 == 0) {
            arena.Remove(it->first);
            it = kept.erase(it);
        } else {
            ++it;
        }
    }
    // kept still goes by the ids given before compaction, so the check that follows also requires
    // Compact to leave the ids of live texts as they were.
    const std::size_t before = arena.bytes();
    EXPECT_TRUE(arena.Compact({kept.rbegin()->first}));
    EXPECT_LT(arena.bytes(), before);
    check("compacted");
    EXPECT_FALSE(arena.Compact()); // nothing dead left

    arena.Clear();
    kept.clear();
    check("cleared");
    std::string_view at;
    const TextArena::Id id = arena.Add("again", &at);
    kept[id] = "again";
    EXPECT_EQ(at, "again");
    check("added after clearing");
}

TEST(TextArenaTest, ABlockIsTakenOnlyWhenEachTextLiesInItWithItsLf)
{
    // "one" starts at byte 5 with its LF at 8, and "two" at 9 with its LF at 12, the last of 13
    // bytes. So {9, 4} ends at 13 with no LF left, and {5, 2} is followed by an e. {7, 1} does
    // have an LF after it and is wrong only because it lies inside {5, 3}.
    const std::string bytes = "head\none\ntwo\n";
    using P = TextArena::Placed;
    const std::vector<P> refused[] = {
        {{5, 3}, {9, 4}}, // the last reaches past the end
        {{5, 2}},         // no LF after it
        {{9, 3}, {5, 3}}, // out of order
        {{5, 3}, {7, 1}}, // overlapping
    };
    for (const std::vector<P>& texts : refused) {
        // A new arena for each case, so a count of 0 shows that not even the good texts ahead of a
        // bad one were taken.
        TextArena arena;
        std::vector<TextArena::Id> ids;
        auto data = std::make_unique<char[]>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), data.get());
        EXPECT_FALSE(arena.Adopt(std::move(data), bytes.size(), texts, ids));
        EXPECT_EQ(arena.textCount(), 0u);
    }
    TextArena arena;
    std::vector<TextArena::Id> ids;
    auto data = std::make_unique<char[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), data.get());
    ASSERT_TRUE(arena.Adopt(std::move(data), bytes.size(), {{5, 3}, {9, 3}}, ids));
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(arena.Text(ids[0]), "one");
    EXPECT_EQ(arena.Text(ids[1]), "two");
    // Texts added later go to a block of their own.
    const TextArena::Id added = arena.Add("three");
    EXPECT_EQ(arena.Text(ids[1]), "two");
    EXPECT_EQ(arena.Text(added), "three");
}

TEST(TextArenaTest, TextsAddedFromSeveralThreadsAreEachKeptWhole)
{
    TextArena arena;
    // The four lists exist before the threads start and each thread appends only to its own, so
    // they need no lock; the arena is what the threads share.
    std::vector<std::vector<std::pair<TextArena::Id, std::string>>> added(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int n = 0; n < 2000; ++n) {
                // Thread 1 adds "bbb3" for n = 3. The letter tells the thread and the number the
                // text, so bytes mixed up between threads would show.
                std::string text(static_cast<std::size_t>(n % 3000), static_cast<char>('a' + t));
                text += std::to_string(n);
                added[static_cast<std::size_t>(t)].emplace_back(arena.Add(text), text);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (const auto& list : added)
        for (const auto& [id, text] : list)
            ASSERT_EQ(arena.Text(id), text);
    EXPECT_EQ(arena.textCount(), 8000u);
}

TEST(TextArenaTest, AScanStopsWhenAsked)
{
    TextArena arena;
    for (int n = 0; n < 10000; ++n)
        arena.Add(std::string(300, 'a') + "word");
    WorkerPool pool(2);
    std::vector<std::vector<std::uint8_t>> holding;
    // The stop function answers true from the first time it is asked. The word still gets its row
    // in holding, but no text is marked although each one holds it.
    arena.Scan({"word"}, pool, holding, [] { return true; });
    ASSERT_EQ(holding.size(), 1u);
    EXPECT_EQ(std::count(holding[0].begin(), holding[0].end(), 1), 0);
}

} // namespace
} // namespace patapata
