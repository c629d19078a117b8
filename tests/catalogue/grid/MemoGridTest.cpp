/*
 * Checks the grid's rows, its selected block and its current cell through its public calls,
 * comparing each result with a table of expected values. A grid starts with two empty rows of its
 * own, so most tests load rows through a helper that drops those two, and row numbers then count
 * from the first loaded row. The block is captured as a single value that can be compared and
 * printed, separately from the current cell, because the two move independently. Notifications are
 * captured as strings by a recording listener, so their order and number are checked as well as
 * their kind.
 */
#include "catalogue/grid/MemoGrid.h"
#include "store/log/LogLines.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace patapata {
namespace {

// The selected block, with both ends included: {1, 2, 0, 2} is rows 1 to 2 over all three columns.
// A single cell has equal start and end, so no value here means "nothing selected".
struct Block
{
    int startRow, endRow, startCol, endCol;
    bool operator==(const Block&) const = default;
};

// The braces fill the fields by position, so the getters must stay in the order Block declares its
// fields.
Block blockOf(const MemoGrid& g)
{
    return {g.SelStartRow(), g.SelEndRow(), g.SelStartCol(), g.SelEndCol()};
}

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it has to stay in
// Block's namespace; without it the message would show raw bytes.
std::ostream& operator<<(std::ostream& os, const Block& b)
{
    return os << "rows " << b.startRow << ".." << b.endRow << " cols " << b.startCol << ".."
              << b.endCol;
}

// Records what the grid tells its listener.
class Recorder : public MemoGridListener
{
public:
    std::vector<std::string> events;
    // Both ends are included and count rows as they will be after the insert: one row added to a
    // grid of four is recorded as "insert 4-4".
    void rowsAboutToBeInserted(int first, int last) override
    {
        events.push_back("insert " + std::to_string(first) + "-" + std::to_string(last));
    }
    void rowsInserted() override { events.push_back("inserted"); }
    void rowsAboutToBeRemoved(int first, int last) override
    {
        events.push_back("remove " + std::to_string(first) + "-" + std::to_string(last));
    }
    void rowsRemoved() override { events.push_back("removed"); }
    void selectionChanged() override { events.push_back("selection"); }
};

// A grid holding exactly the given rows, as the list load leaves it.
void fill(MemoGrid& g, const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
        g.AddItem(line);
    // The two rows a new grid is created with are still above the added ones. Index 0 is removed
    // twice because the rows move up after the first removal. With no lines given, only this part
    // runs, which suits tests that have already added their rows another way; a second call on the
    // same grid would remove real rows.
    g.RemoveRow(0);
    g.RemoveRow(0);
}

TEST(MemoGridTest, CreatedWithTwoEmptyRowsAndNothingSelected)
{
    MemoGrid g;
    EXPECT_EQ(g.Rows(), 2);
    EXPECT_EQ(g.Cols(), 3);
    EXPECT_EQ(g.Row(), 0);
    EXPECT_EQ(g.Col(), 0);
    EXPECT_EQ(blockOf(g), (Block{0, 0, 0, 0}));
    EXPECT_EQ(g.Text(), "");
    EXPECT_EQ(g.BlockText(), "");
}

// Pieces after the third are dropped and missing ones become empty cells, so a whole row's text
// has exactly two tabs: "a" gives "a\t\t", and "a\tb\tc\td\te" gives "a\tb\tc".
TEST(MemoGridTest, AddItemFillsThreeCellsFromTabPieces)
{
    struct Case
    {
        const char* line;
        const char* cells[3];
        const char* rowBytes; // the whole row's BlockText
    } cases[] = {
        {"24/01/02\tタイトル\t2.txt",
         {"24/01/02", "タイトル", "2.txt"},
         "24/01/02\tタイトル\t2.txt"},
        {"a\tb\tc\td\te", {"a", "b", "c"}, "a\tb\tc"},
        {"a\tb\tc\t", {"a", "b", "c"}, "a\tb\tc"},
        {"a\tb", {"a", "b", ""}, "a\tb\t"},
        {"a", {"a", "", ""}, "a\t\t"},
        {"", {"", "", ""}, "\t\t"},
        {"\t\t", {"", "", ""}, "\t\t"},
        // CP932 bytes (one with 0x5C as its second byte) and a lone LF are kept as they are.
        {"\x95\x5c\t\x83\x81\x83\x82\nx\t\xff",
         {"\x95\x5c", "\x83\x81\x83\x82\nx", "\xff"},
         "\x95\x5c\t\x83\x81\x83\x82\nx\t\xff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        MemoGrid g;
        g.AddItem(c.line);
        // The new row is number 2, after the two rows the grid was created with, which are left in
        // place here.
        ASSERT_EQ(g.Rows(), 3);
        for (int col = 0; col < 3; ++col) {
            EXPECT_EQ(g.cell(2, col), c.cells[col]);
            g.setRow(2);
            g.setCol(col);
            EXPECT_EQ(g.Text(), c.cells[col]);
        }
        // selectRows takes in every column, so the block's text is the whole row.
        g.selectRows(2, 2);
        EXPECT_EQ(g.BlockText(), c.rowBytes);
    }
}

TEST(MemoGridTest, AddItemsAppendsInOrder)
{
    MemoGrid g;
    g.AddItems({"h1\th2\th3", "a\tb", "x\ty\tz\tw"});
    // Adds nothing; it only removes the two created rows, so "h1" becomes row 0.
    fill(g, {});
    ASSERT_EQ(g.Rows(), 3);
    EXPECT_EQ(g.cell(0, 1), "h2");
    EXPECT_EQ(g.cell(1, 2), "");
    EXPECT_EQ(g.cell(2, 2), "z");
    g.selectRows(0, 2);
    EXPECT_EQ(g.BlockText(), "h1\th2\th3\ra\tb\t\rx\ty\tz");
}

TEST(MemoGridTest, AddLinesKeepsRowsAddedBeforeAndAfter)
{
    // Loaded first, into the grid as created: the log's buffer is taken over,
    // then many rows are added after it (the buffer grows under the rows).
    MemoGrid loaded;
    // The empty line between the last two line ends counts as a row, so this adds three rows and
    // the total below is 3 + 200 = 203.
    loaded.AddLines(LogLines("h1\th2\th3\r\na\tb\tc\td\r\n\r\n"));
    for (int i = 0; i < 200; ++i)
        loaded.AddItem(std::to_string(i).insert(0, 1, 'n') + "\tt\tf");
    fill(loaded, {});
    ASSERT_EQ(loaded.Rows(), 203);
    loaded.selectRows(0, 3);
    EXPECT_EQ(loaded.BlockText(), "h1\th2\th3\ra\tb\tc\r\t\t\rn0\tt\tf");
    // Row 202 is the last: three log lines, then n0 at row 3 up to n199 at row 202. A cell read
    // wrongly here would show that growing the buffer had upset earlier or later rows.
    EXPECT_EQ(loaded.cell(202, 0), "n199");

    // Loaded after a row was added: its places follow the bytes already held.
    MemoGrid added;
    added.AddItem("p\tq");
    // The last line has no line end and still becomes a row. In the next call a lone CR ends the
    // line without adding an empty row after it, so the two calls add three rows.
    added.AddLines(LogLines("x\ty\r\nz"));
    added.AddLines(LogLines("w\r"));
    added.AddItem("v");
    fill(added, {});
    ASSERT_EQ(added.Rows(), 5);
    added.selectRows(0, 4);
    EXPECT_EQ(added.BlockText(), "p\tq\t\rx\ty\t\rz\t\t\rw\t\t\rv\t\t");
}

// Removing a row above the block shifts it up: 2..3 becomes 1..2 when row 0 goes. Removing one
// inside shortens it from the end: 1..3 becomes 1..2. A block of one row keeps its number and so
// takes the row that moves up, unless it was the last, when it steps back from 4 to 3. The current
// row follows the same shifts, and a row number outside 0..4 changes nothing.
TEST(MemoGridTest, RemoveRowMovesRowsUpAndKeepsSelectionAndCurrentCellInside)
{
    struct Case
    {
        const char* name;
        Block before;
        int current; // current row before
        int removed;
        const char* rowsAfter; // column 0 of every row, joined
        Block after;
        int currentAfter;
    } cases[] = {
        {"below the block", {1, 2, 0, 2}, 1, 4, "0123", {1, 2, 0, 2}, 1},
        {"above the block", {2, 3, 0, 2}, 3, 0, "1234", {1, 2, 0, 2}, 2},
        {"inside the block", {1, 3, 1, 2}, 2, 2, "0134", {1, 2, 1, 2}, 2},
        {"block's last row", {1, 3, 0, 2}, 0, 3, "0124", {1, 2, 0, 2}, 0},
        {"single selected row", {2, 2, 0, 2}, 2, 2, "0134", {2, 2, 0, 2}, 2},
        {"single selected last row", {4, 4, 0, 2}, 4, 4, "0123", {3, 3, 0, 2}, 3},
        {"whole list, last row", {0, 4, 0, 2}, 4, 4, "0123", {0, 3, 0, 2}, 3},
        {"out of range", {1, 2, 0, 2}, 1, 5, "01234", {1, 2, 0, 2}, 1},
        {"negative", {1, 2, 0, 2}, 1, -1, "01234", {1, 2, 0, 2}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoGrid g;
        fill(g, {"0", "1", "2", "3", "4"});
        // In a freshly filled grid the block is at row 0, so the start setter carries the end
        // along with it and the end setter then stretches the block to its full size.
        g.setSelStartRow(c.before.startRow);
        g.setSelEndRow(c.before.endRow);
        g.setSelStartCol(c.before.startCol);
        g.setSelEndCol(c.before.endCol);
        g.setRow(c.current);
        g.setCol(1);
        g.RemoveRow(c.removed);
        std::string rows;
        for (int r = 0; r < g.Rows(); ++r)
            rows += g.cell(r, 0);
        EXPECT_EQ(rows, c.rowsAfter);
        EXPECT_EQ(blockOf(g), c.after);
        EXPECT_EQ(g.Row(), c.currentAfter);
        EXPECT_EQ(g.Col(), 1);
    }
}

TEST(MemoGridTest, RemovingEveryRowLeavesAnEmptyGridAtZero)
{
    MemoGrid g;
    fill(g, {"h", "a"});
    g.selectRows(1, 1);
    g.setRow(1);
    g.setCol(2);
    g.RemoveRow(1);
    g.RemoveRow(0);
    EXPECT_EQ(g.Rows(), 0);
    // With no rows left the row numbers rest at 0, although row 0 does not exist, and the columns
    // chosen by selectRows stay. The text calls must cope with this state and return empty
    // strings.
    EXPECT_EQ(blockOf(g), (Block{0, 0, 0, 2}));
    EXPECT_EQ(g.Row(), 0);
    EXPECT_EQ(g.Text(), "");
    EXPECT_EQ(g.BlockText(), "");
    g.AddItem("x\ty\tz");
    // The block still covers row 0 and all columns, so the first row added is selected at once,
    // with no new selection call.
    EXPECT_EQ(g.BlockText(), "x\ty\tz");
}

// A setter that would put start after end moves the other end to match: end 1 with start 3 gives
// 1..1. Values outside the grid are clamped, so in four rows 99 becomes 3 and -3 becomes 0.
// selectRows also accepts its two rows in either order.
TEST(MemoGridTest, SelectionSettersKeepStartNotAfterEndAndStayInside)
{
    using Op = std::function<void(MemoGrid&)>;
    struct Case
    {
        const char* name;
        std::vector<Op> ops;
        Block expected;
    } cases[] = {
        {"whole list",
         {[](MemoGrid& g) { g.setSelStartRow(0); }, [](MemoGrid& g) { g.setSelStartCol(0); },
          [](MemoGrid& g) { g.setSelEndRow(g.Rows() - 1); },
          [](MemoGrid& g) { g.setSelEndCol(g.Cols() - 1); }},
         {0, 3, 0, 2}},
        {"start past end moves end",
         {[](MemoGrid& g) { g.setSelStartRow(2); }, [](MemoGrid& g) { g.setSelStartCol(1); }},
         {2, 2, 1, 1}},
        {"end before start moves start",
         {[](MemoGrid& g) { g.setSelEndRow(3); }, [](MemoGrid& g) { g.setSelStartRow(3); },
          [](MemoGrid& g) { g.setSelEndRow(1); }},
         {1, 1, 0, 0}},
        {"clamped into the grid",
         {[](MemoGrid& g) { g.setSelEndRow(99); }, [](MemoGrid& g) { g.setSelEndCol(7); },
          [](MemoGrid& g) { g.setSelStartRow(-3); }},
         {0, 3, 0, 2}},
        {"user's selection, either direction",
         {[](MemoGrid& g) { g.selectRows(3, 1); }},
         {1, 3, 0, 2}},
        {"user's selection clamped", {[](MemoGrid& g) { g.selectRows(2, 40); }}, {2, 3, 0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoGrid g;
        fill(g, {"h", "a", "b", "c"});
        // The current cell is placed away from 0,0 first, so a setter that reset or moved it would
        // be noticed.
        g.setRow(2);
        g.setCol(1);
        for (const Op& op : c.ops)
            op(g);
        EXPECT_EQ(blockOf(g), c.expected);
        // The current cell is not part of the block.
        EXPECT_EQ(g.Row(), 2);
        EXPECT_EQ(g.Col(), 1);
    }
}

TEST(MemoGridTest, CurrentCellMovesWithoutTouchingTheBlock)
{
    MemoGrid g;
    fill(g, {"h0\th1\th2", "a0\ta1\ta2", "b0\tb1\tb2"});
    g.selectRows(1, 2);
    g.setCol(2);
    g.setRow(2);
    EXPECT_EQ(g.Text(), "b2");
    g.setRow(0);
    EXPECT_EQ(g.Text(), "h2");
    // Out-of-range values are clamped, not ignored: row 9 becomes 2, the last row, and column -1
    // becomes 0.
    g.setRow(9);
    g.setCol(-1);
    EXPECT_EQ(g.Row(), 2);
    EXPECT_EQ(g.Col(), 0);
    EXPECT_EQ(g.Text(), "b0");
    EXPECT_EQ(blockOf(g), (Block{1, 2, 0, 2}));
}

// Separators stand only between cells and between rows, with no CR at the end. An empty cell keeps
// its tab, so columns 0 to 1 of the last row give "b0\t".
TEST(MemoGridTest, BlockTextJoinsCellsByTabAndRowsByCr)
{
    struct Case
    {
        Block block;
        const char* text;
    } cases[] = {
        {{0, 0, 0, 0}, "h0"},
        {{1, 1, 1, 1}, "a1"},
        {{0, 2, 0, 2}, "h0\th1\th2\ra0\ta1\ta2\rb0\t\tb2"},
        {{1, 2, 1, 2}, "a1\ta2\r\tb2"},
        {{0, 1, 2, 2}, "h2\ra2"},
        {{2, 2, 0, 1}, "b0\t"},
    };
    MemoGrid g;
    fill(g, {"h0\th1\th2", "a0\ta1\ta2", "b0\t\tb2"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // One grid serves all the cases, so the start is first taken back to 0, where no end can
        // fall before it. The end is set next, and the start is raised last, never past that end.
        g.setSelStartRow(0);
        g.setSelStartCol(0);
        g.setSelEndRow(c.block.endRow);
        g.setSelEndCol(c.block.endCol);
        g.setSelStartRow(c.block.startRow);
        g.setSelStartCol(c.block.startCol);
        ASSERT_EQ(blockOf(g), c.block);
        EXPECT_EQ(g.BlockText(), c.text);
    }
}

TEST(MemoGridTest, LayoutIsKept)
{
    MemoGrid g;
    g.setWidth(7000);
    g.setColWidth(0, 1000);
    g.setColWidth(1, 5000);
    g.setColWidth(2, 1000);
    // There is no column 3: the width given is not kept, reads back as 0 and leaves the three real
    // columns alone.
    g.setColWidth(3, 99);
    EXPECT_EQ(g.Width(), 7000);
    EXPECT_EQ(g.ColWidth(0), 1000);
    EXPECT_EQ(g.ColWidth(1), 5000);
    EXPECT_EQ(g.ColWidth(2), 1000);
    EXPECT_EQ(g.ColWidth(3), 0);
}

TEST(MemoGridTest, ListenerIsToldOfEveryChange)
{
    using Op = std::function<void(MemoGrid&)>;
    struct Case
    {
        const char* name;
        Op op;
        std::vector<std::string> events;
    } cases[] = {
        {"AddItem", [](MemoGrid& g) { g.AddItem("x"); }, {"insert 4-4", "inserted"}},
        {"AddItems",
         [](MemoGrid& g) {
             g.AddItems({"x", "y", "z"});
         },
         {"insert 4-6", "inserted"}},
        {"AddItems of nothing", [](MemoGrid& g) { g.AddItems({}); }, {}},
        {"AddLines",
         [](MemoGrid& g) { g.AddLines(LogLines("x\r\ny\r")); },
         {"insert 4-5", "inserted"}},
        {"AddLines of nothing", [](MemoGrid& g) { g.AddLines(LogLines("")); }, {}},
        {"RemoveRow below the block",
         [](MemoGrid& g) { g.RemoveRow(3); },
         {"remove 3-3", "removed"}},
        {"RemoveRow in the block",
         [](MemoGrid& g) { g.RemoveRow(2); },
         {"remove 2-2", "removed", "selection"}},
        {"RemoveRow above the block",
         [](MemoGrid& g) { g.RemoveRow(0); },
         {"remove 0-0", "removed", "selection"}},
        {"RemoveRow out of range", [](MemoGrid& g) { g.RemoveRow(4); }, {}},
        {"setter that changes the block", [](MemoGrid& g) { g.setSelEndRow(3); }, {"selection"}},
        {"setter that changes nothing", [](MemoGrid& g) { g.setSelStartRow(1); }, {}},
        {"user's selection", [](MemoGrid& g) { g.selectRows(0, 3); }, {}},
        {"current cell",
         [](MemoGrid& g) {
             g.setRow(3);
             g.setCol(2);
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoGrid g;
        fill(g, {"h", "a", "b", "c"});
        g.selectRows(1, 2);
        Recorder rec;
        // Attached after the rows and the selection are set up, so only the events of the case's
        // own operation are recorded.
        g.setListener(&rec);
        c.op(g);
        EXPECT_EQ(rec.events, c.events);
    }
}

} // namespace
} // namespace patapata
