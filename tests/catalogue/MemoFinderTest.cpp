#include "catalogue/MemoFinder.h"

#include "catalogue/MemoGrid.h"
#include "store/MemoStore.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace patapata {

// Found by GoogleTest through the argument's namespace.
inline void PrintTo(const FindHit& hit, std::ostream* out)
{
    *out << "{row " << hit.row << ", line " << hit.line << "}";
}

namespace {

using test::Cp932;

// Every update the finder sends, as it sends them.
class Recorder
{
public:
    MemoFinder::Listener listener()
    {
        return [this](FindUpdate&& update) {
            std::lock_guard lock(m_mutex);
            m_updates.push_back(std::move(update));
        };
    }
    std::vector<FindUpdate> updatesOf(std::uint64_t search)
    {
        std::lock_guard lock(m_mutex);
        std::vector<FindUpdate> out;
        for (const FindUpdate& u : m_updates)
            if (u.search == search)
                out.push_back(u);
        return out;
    }
    // The hits of a finished search, all its updates joined.
    std::vector<FindHit> hitsOf(std::uint64_t search)
    {
        std::vector<FindHit> hits;
        const std::vector<FindUpdate> updates = updatesOf(search);
        EXPECT_FALSE(updates.empty());
        EXPECT_TRUE(!updates.empty() && updates.back().finished);
        for (const FindUpdate& u : updates)
            hits.insert(hits.end(), u.hits.begin(), u.hits.end());
        return hits;
    }

private:
    std::mutex m_mutex;
    std::vector<FindUpdate> m_updates;
};

// A catalogue of a few memos, CP932 and UTF-8, and a finder over it.
class MemoFinderTest : public ::testing::Test
{
protected:
    MemoFinderTest() : store(folder.store()), finder(store, recorder.listener(), 3)
    {
        folder.makeFolder("memodata");
        grid.AddItem(MemoStore::LogHeaderBytes());
        add("26/12/01\t買い物ﾒﾓ\t2.txt", Cp932("買い物メモ\r\nたまご\r\nぎゅうにゅう\r\n"));
        add("26/12/02\t会議\t3.txt", "会議\nＡＢＣ社の件\r\nパスワード変更\n");
        add("26/12/03\tRecipe\t4.txt", "\xEF\xBB\xBFRecipe\ncurry ｶﾚｰ\n");
        grid.AddItem("");
        add("26/12/04\t名前だけ\t../2.txt", "");
        grid.RemoveRow(0);
        grid.RemoveRow(0);
    }

    void add(const char* line, const std::string& memo)
    {
        const std::string bytes = Cp932(line);
        grid.AddItem(bytes);
        const std::string name = bytes.substr(bytes.rfind('\t') + 1);
        if (IsPlainFileName(name))
            folder.write("memodata/" + name, memo);
    }

    std::vector<FindHit> find(const std::string& query, bool inText = true)
    {
        const std::uint64_t id = finder.search(FindRowsOf(grid), query, inText);
        finder.waitIdle();
        return recorder.hitsOf(id);
    }

    test::TestFolder folder;
    MemoStore store;
    MemoGrid grid;
    Recorder recorder;
    MemoFinder finder;
};

TEST_F(MemoFinderTest, FindsTitleFileNameAndTextFolded)
{
    struct Case
    {
        const char* query;
        bool inText;
        std::vector<FindHit> hits;
    };
    const Case cases[] = {
        {"ﾒﾓ", true, {{1, -1}}},        // the title; its memo text too, but it says nothing more
        {"タマゴ", true, {{1, 1}}},     // CP932 memo text, hiragana found as katakana
        {"abc社", true, {{2, 1}}},      // UTF-8 memo text, full-width letters
        {"ぱすわーど", true, {{2, 2}}}, // the line after a CR LF
        {"3.TXT", true, {{2, -1}}},     // the file name
        {"txt", true, {{1, -1}, {2, -1}, {3, -1}, {5, -1}}},
        {"会議　ABC", true, {{2, 1}}}, // words in title and text together
        {"ｶﾚｰ curry", true, {{3, 1}}},
        {"recipe", true, {{3, -1}}},     // a BOM does not hide the first line
        {"たまご ぱすわーど", true, {}}, // every word in one row
        {"タマゴ", false, {}},           // memo text not asked for
        {"ﾒﾓ", false, {{1, -1}}},
        {"26/12", true, {}},           // the date is not searched
        {"作成日", true, {}},          // nor the header
        {"名前だけ", true, {{5, -1}}}, // a row whose name is no memo's, by its title
        {"   ", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(find(c.query, c.inText), c.hits);
    }
}

TEST_F(MemoFinderTest, HitLineIsShownAsTheMemoHoldsIt)
{
    EXPECT_EQ(MemoTextLine(store, "2.txt", 1), "たまご");
    EXPECT_EQ(MemoTextLine(store, "3.txt", 2), "パスワード変更");
    EXPECT_EQ(MemoTextLine(store, "4.txt", 0), "Recipe");
    EXPECT_EQ(MemoTextLine(store, "4.txt", 9), "");
    EXPECT_EQ(MemoTextLine(store, "../2.txt", 0), "");
}

TEST_F(MemoFinderTest, ChangedMemoIsReadAgainAndTextFollowsItsRow)
{
    EXPECT_EQ(find("新しい行"), std::vector<FindHit>{});
    EXPECT_EQ(finder.heldMemos(), 3u);
    // An editor saving by rename: a new file under the old name.
    folder.write("memodata/3.tmp", "会議\n新しい行\n");
    ASSERT_EQ(
        std::rename(folder.file("memodata/3.tmp").c_str(), folder.file("memodata/3.txt").c_str()),
        0);
    EXPECT_EQ(find("新しい行"), (std::vector<FindHit>{{2, 1}}));
    EXPECT_EQ(find("ＡＢＣ社"), std::vector<FindHit>{});

    // Rows move after a delete; a row's memo text goes with its name.
    grid.RemoveRow(1);
    EXPECT_EQ(find("新しい行"), (std::vector<FindHit>{{1, 1}}));
    EXPECT_EQ(finder.heldMemos(), 2u);

    // A memo gone from disk matches by its title only.
    folder.remove("memodata/3.txt");
    EXPECT_EQ(find("新しい行"), std::vector<FindHit>{});
    EXPECT_EQ(find("会議"), (std::vector<FindHit>{{1, -1}}));
}

TEST_F(MemoFinderTest, ReadsTheFirstMebibyteOfAMemo)
{
    std::string big = "先頭語\n" + std::string(kFindTextBytes, 'x') + "\n末尾語\n";
    folder.write("memodata/4.txt", big);
    EXPECT_EQ(find("先頭語"), (std::vector<FindHit>{{3, 0}}));
    EXPECT_EQ(find("末尾語"), std::vector<FindHit>{});
}

TEST(MemoFinderOrderTest, UpdatesOfManyThreadsComeInListOrder)
{
    test::TestFolder folder;
    folder.makeFolder("memodata");
    MemoStore store = folder.store();
    MemoGrid grid;
    grid.AddItem(MemoStore::LogHeaderBytes());
    for (int n = 2; n < 1000; ++n) {
        const std::string name = std::to_string(n) + ".txt";
        grid.AddItem("26/12/01\t" + Cp932("ﾒﾓ") + "\t" + name);
        // Every third memo holds the word, on a line of its own number.
        std::string memo;
        for (int l = 0; l < n % 7; ++l)
            memo += "line\r\n";
        if (n % 3 == 0)
            memo += Cp932("探す語\r\n");
        folder.write("memodata/" + name, memo);
    }
    grid.RemoveRow(0);
    grid.RemoveRow(0);
    std::vector<FindHit> expected;
    for (int r = 1; r < grid.Rows(); ++r) {
        const int n = r + 1;
        if (n % 3 == 0)
            expected.push_back({r, n % 7});
    }

    Recorder recorder;
    MemoFinder finder(store, recorder.listener(), 6);
    // The first search is cancelled by the second, which alone finishes.
    const std::uint64_t first = finder.search(FindRowsOf(grid), "line", true);
    const std::uint64_t second = finder.search(FindRowsOf(grid), "探す語", true);
    finder.waitIdle();
    const std::vector<FindUpdate> cancelled = recorder.updatesOf(first);
    EXPECT_TRUE(cancelled.empty() || !cancelled.back().finished);
    const std::vector<FindUpdate> updates = recorder.updatesOf(second);
    ASSERT_FALSE(updates.empty());
    int checked = 0;
    for (const FindUpdate& u : updates) {
        EXPECT_GE(u.checked, checked);
        EXPECT_EQ(u.total, grid.Rows());
        checked = u.checked;
    }
    EXPECT_EQ(checked, grid.Rows());
    EXPECT_EQ(recorder.hitsOf(second), expected);
}

} // namespace
} // namespace patapata
