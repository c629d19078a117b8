/*
 * Checks that a table model over MemoGrid reports just what the grid did, by changing the grid
 * directly and then comparing the model's signals and texts. A WarningTrap gathers what
 * QAbstractItemModelTester complains about, so in the tests that use one a wrong begin or end of a
 * row change fails even where the final rows look right. A new grid starts with two rows of its
 * own, which is why expected row numbers are offset by two until a test removes them. Later tests
 * turn to the log's bytes, their CP932 decoding, selection signals and a model that dies before
 * its grid.
 */
#include "gui/MemoGridModel.h"
#include "store/log/LogLines.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace patapata {
namespace {

// Collects the warnings QAbstractItemModelTester raises for a broken model.
class WarningTrap
{
public:
    // Only one trap may live at a time: handler and list are static, so a second one would
    // overwrite the saved handler and empty the first one's warnings.
    WarningTrap()
    {
        s_previous = qInstallMessageHandler(&WarningTrap::handle);
        s_warnings.clear();
    }
    ~WarningTrap() { qInstallMessageHandler(s_previous); }
    const QStringList& warnings() const { return s_warnings; }

private:
    // Static because qInstallMessageHandler takes a plain function pointer. Messages are not
    // passed on to the earlier handler, so debug and info output is dropped while a trap lives.
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (type != QtDebugMsg && type != QtInfoMsg)
            s_warnings << message;
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline QStringList s_warnings;
};

QString shown(const MemoGridModel& model, int row, int col)
{
    return model.data(model.index(row, col)).toString();
}

TEST(MemoGridModelTest, FollowsEveryChangeOfTheGridExactly)
{
    // Made before the tester and so destroyed after it, which catches warnings from the tester's
    // whole life.
    WarningTrap trap;
    MemoGrid grid;
    MemoGridModel model(grid);
    QAbstractItemModelTester tester(&model,
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

    EXPECT_EQ(model.rowCount(), 2); // the grid's two empty creation rows
    EXPECT_EQ(model.columnCount(), 3);
    grid.AddItem("a\tb\tc");
    grid.AddItem("d\te\tf\tg");
    grid.AddItems({"h\ti\tj", "k", ""});
    // Seven rows now: 2 at creation, 1 + 1 added singly, 3 added together. The first two removals
    // drop the creation rows, the third drops row 4, the one added as an empty string.
    grid.RemoveRow(0);
    grid.RemoveRow(0);
    grid.RemoveRow(grid.Rows() - 1);
    grid.RemoveRow(99); // no such row: nothing happens

    // AddItems counts as one insertion for its three rows, so three calls give three signals.
    EXPECT_EQ(inserted.count(), 3);
    ASSERT_EQ(removed.count(), 3);
    // Argument 1 of rowsRemoved is the first row removed.
    EXPECT_EQ(removed.at(2).at(1).toInt(), 4); // the last of five rows
    ASSERT_EQ(model.rowCount(), 4);
    const std::vector<std::vector<const char*>> expected = {
        {"a", "b", "c"}, {"d", "e", "f"}, {"h", "i", "j"}, {"k", "", ""}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(shown(model, r, c), QString::fromUtf8(expected[r][c])) << r << "," << c;
    EXPECT_TRUE(trap.warnings().isEmpty()) << trap.warnings().join(u'\n').toStdString();
}

TEST(MemoGridModelTest, TellsABulkChangeAsOneReset)
{
    WarningTrap trap;
    MemoGrid grid;
    MemoGridModel model(grid);
    QAbstractItemModelTester tester(&model,
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy selection(&model, &MemoGridModel::gridSelectionChanged);

    model.beginBulkChange();
    grid.AddLines(LogLines("h\r\na\r\nb\r\n"));
    grid.RemoveRow(0);
    grid.RemoveRow(0);
    EXPECT_EQ(selection.count(), 0); // held back until the view knows the rows
    model.endBulkChange();

    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(selection.count(), 1);
    // 2 creation rows + 3 lines - 2 removed; the next item therefore lands in row 3.
    EXPECT_EQ(model.rowCount(), 3);
    grid.AddItem("c"); // and change by change again afterwards
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(shown(model, 3, 0), QStringLiteral("c"));
    EXPECT_TRUE(trap.warnings().isEmpty()) << trap.warnings().join(u'\n').toStdString();
}

TEST(MemoGridModelTest, TakesAFilesLinesInOneInsertion)
{
    static const struct
    {
        // The bytes of a log file, and the first cell expected of each row they give.
        const char* bytes;
        std::vector<const char*> lines;
    } cases[] = {
        {"", {}},
        {"a\tb\tc\r\n", {"a"}},
        {"h\r\nx\r\n\r\n", {"h", "x", ""}},         // an extra line end is one empty row
        {"h\rx\ny\r\nlast", {"h", "x\ny", "last"}}, // lone CR ends a line, lone LF does not
        {"\r\r", {"", ""}},
        {"a\r\n\n", {"a", "\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        WarningTrap trap;
        MemoGrid grid;
        MemoGridModel model(grid);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::Warning);
        grid.AddLines(LogLines(c.bytes));
        grid.AddLines(LogLines("tail\r\n")); // a second call appends after the first
        // For "\r\r" that is 2 creation rows + 2 empty lines + the tail = 5. A last line without
        // an end, as "last", still stays apart from the tail.
        ASSERT_EQ(grid.Rows(), 2 + static_cast<int>(c.lines.size()) + 1);
        for (std::size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(grid.cell(2 + static_cast<int>(i), 0), c.lines[i]);
        EXPECT_EQ(grid.cell(grid.Rows() - 1, 0), "tail");
        EXPECT_TRUE(trap.warnings().isEmpty()) << trap.warnings().join(u'\n').toStdString();
    }
}

TEST(MemoGridModelTest, KeepsLoadedLinesByteForByte)
{
    MemoGrid grid;
    // A kept line comes back whole; one with four pieces keeps three, one with
    // one piece comes back with its two empty cells.
    grid.AddLines(LogLines("d\t\x81\x5c\x87\x40\tf\r\nw\tx\ty\tz\r\nonly\r\n"));
    grid.AddItem("p\tq\tr");
    // With the creation rows gone the three loaded lines are rows 0 to 2 and the added item is row
    // 3.
    grid.RemoveRow(0);
    grid.RemoveRow(0);
    grid.setSelStartRow(0);
    grid.setSelEndRow(grid.Rows() - 1);
    grid.setSelEndCol(2);
    // The second cell holds 0x5C and 0x40 as trail bytes of two-byte characters; they must not be
    // taken for a backslash or an at sign. Rows are joined by a lone CR, with none after the last.
    EXPECT_EQ(grid.BlockText(), "d\t\x81\x5c\x87\x40\tf\rw\tx\ty\ronly\t\t\rp\tq\tr");
    EXPECT_EQ(grid.cell(1, 2), "y");
    EXPECT_EQ(grid.cell(2, 1), "");
}

TEST(MemoGridModelTest, DecodesCellsFromCp932AndShowsOnlyText)
{
    MemoGrid grid;
    MemoGridModel model(grid);
    // "作成日" TAB "タイトル" in CP932, then a lone lead byte that is not valid CP932.
    grid.AddItem("\x8d\xec\x90\xac\x93\xfa\t\x83\x5e\x83\x43\x83\x67\x83\x8b\t\x81");
    const int row = grid.Rows() - 1;
    EXPECT_EQ(shown(model, row, 0), QStringLiteral("作成日"));
    EXPECT_EQ(shown(model, row, 1), QStringLiteral("タイトル"));
    // The lead byte has no trail byte to go with it, so it shows as the replacement character.
    EXPECT_EQ(shown(model, row, 2), QString(QChar(0xFFFD)));
    EXPECT_FALSE(model.data(model.index(row, 0), Qt::EditRole).isValid());
    EXPECT_FALSE(model.flags(model.index(row, 0)).testFlag(Qt::ItemIsEditable));
    EXPECT_FALSE(model.headerData(0, Qt::Horizontal).toString().contains(u'作'));
}

TEST(MemoGridModelTest, ReportsSelectionsSetByCodeOnly)
{
    MemoGrid grid;
    MemoGridModel model(grid);
    for (int i = 0; i < 4; ++i)
        grid.AddItem("x\ty\tz");
    QSignalSpy spy(&model, &MemoGridModel::gridSelectionChanged);

    grid.selectRows(1, 2); // the view's own selection: not echoed back
    EXPECT_EQ(spy.count(), 0);
    grid.setSelStartRow(0);
    grid.setSelEndRow(grid.Rows() - 1);
    // One signal for each of the two setters, even though together they make one selection.
    EXPECT_EQ(spy.count(), 2);
}

TEST(MemoGridModelTest, ForgetsTheGridWhenDestroyed)
{
    MemoGrid grid;
    {
        // The inner scope ends the model while the grid lives on.
        MemoGridModel model(grid);
    }
    grid.AddItem("a\tb\tc"); // must not reach the destroyed model
    EXPECT_EQ(grid.Rows(), 3);
}

} // namespace
} // namespace patapata
