/*
 * Keeps the rows of the list as slices of two byte buffers, with a current cell and a selected
 * block beside them. A bulk load goes into m_log if that is empty, and other lines are appended to
 * m_added. Lines are not split when they come in: cell() cuts them at their TABs each time it is
 * asked. The listener hears of added or removed rows both before and after the change, and row and
 * column positions are clamped to the grid.
 */
#include "MemoGrid.h"

#include <algorithm>

namespace patapata {

namespace {
constexpr int kCols = 3;
constexpr char kTab = '\t';
constexpr std::size_t kMaxBuffer = 0x7fffffff; // what RowData's offsets and sizes can hold
} // namespace

MemoGrid::MemoGrid()
{
    m_rows.resize(2); // two empty rows
}

// Rows hold offsets rather than pointers, so they stay right when a growing buffer moves.
std::string_view MemoGrid::lineOf(const RowData& row) const
{
    const std::string& buffer = row.added ? m_added : m_log;
    return std::string_view(buffer).substr(row.begin, row.size);
}

MemoGrid::RowData MemoGrid::appendLine(std::string_view line)
{
    RowData row;
    row.begin = static_cast<std::uint32_t>(m_added.size());
    row.size = static_cast<std::uint32_t>(line.size());
    row.added = 1;
    m_added.append(line);
    return row;
}

// An empty grid also gives 0, although it has no row 0; cell() and BlockText() check for that
// themselves.
int MemoGrid::clamp(int value, int count)
{
    if (count <= 0)
        return 0;
    return std::clamp(value, 0, count - 1);
}

void MemoGrid::AddItem(std::string_view line)
{
    const int row = Rows();
    // The listener gets the numbers the new rows will have while Rows() still returns the old
    // count.
    if (m_listener)
        m_listener->rowsAboutToBeInserted(row, row);
    m_rows.push_back(appendLine(line));
    if (m_listener)
        m_listener->rowsInserted();
}

void MemoGrid::AddItems(std::vector<std::string>&& lines)
{
    // With no lines the announced range would end before it starts, so the listener is not called.
    if (lines.empty())
        return;
    const int first = Rows();
    if (m_listener)
        m_listener->rowsAboutToBeInserted(first, first + static_cast<int>(lines.size()) - 1);
    m_rows.reserve(m_rows.size() + lines.size());
    for (const std::string& line : lines)
        m_rows.push_back(appendLine(line));
    lines.clear();
    if (m_listener)
        m_listener->rowsInserted();
}

void MemoGrid::AddLines(std::string bytes)
{
    // Offsets are 32-bit and sizes 31-bit; no log comes near that, but a
    // hand-made file must not wrap them.
    const bool own = m_log.empty();
    const std::size_t room = own ? kMaxBuffer : kMaxBuffer - std::min(kMaxBuffer, m_added.size());
    if (bytes.size() > room)
        bytes.resize(room);
    // The listener is told the range before the rows exist, so this count must equal what the loop
    // below makes. "a\r\nb\r\nc" has two CRs and an unended last line, hence 3 rows. A lone LF
    // ends no line and stays in its row.
    std::size_t count = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\r'));
    if (!bytes.empty() && bytes.back() != '\r' && !std::string_view(bytes).ends_with("\r\n"))
        ++count; // a last line without its line end
    if (count == 0)
        return;

    const std::size_t base = own ? 0 : m_added.size();
    const std::size_t end = base + bytes.size();
    if (own)
        m_log = std::move(bytes);
    else
        m_added.append(bytes);
    // Taken only after the move or append, either of which can change where the bytes lie.
    const std::string_view text = own ? std::string_view(m_log) : std::string_view(m_added);

    const int first = Rows();
    if (m_listener)
        m_listener->rowsAboutToBeInserted(first, first + static_cast<int>(count) - 1);
    m_rows.reserve(m_rows.size() + count);
    std::size_t pos = base;
    while (pos < end) {
        std::size_t cr = text.find('\r', pos);
        if (cr == std::string_view::npos)
            cr = end;
        RowData row;
        row.begin = static_cast<std::uint32_t>(pos);
        row.size = static_cast<std::uint32_t>(cr - pos);
        row.added = own ? 0 : 1;
        m_rows.push_back(row);
        pos = cr + 1;
        if (pos < end && text[pos] == '\n')
            ++pos;
    }
    if (m_listener)
        m_listener->rowsInserted();
}

void MemoGrid::RemoveRow(int row)
{
    if (row < 0 || row >= Rows())
        return;
    if (m_listener)
        m_listener->rowsAboutToBeRemoved(row, row);
    // Only the slice goes; the line's bytes stay in their buffer, so the offsets of other rows
    // still hold.
    m_rows.erase(m_rows.begin() + row);
    if (m_listener)
        m_listener->rowsRemoved();

    const int rows = Rows();
    // The current cell stays on its line when a row above it goes.
    if (row < m_row)
        --m_row;
    m_row = clamp(m_row, rows);

    if (row > m_selEndRow)
        return; // the block is above the removed row: untouched
    // For a block of rows 3 to 5, removing row 1 gives 2 to 4, and removing row 4 gives 3 to 4. A
    // block of row 3 alone stays at 3 when that row goes and so covers the row that followed, or
    // the new last row if none did.
    int start = m_selStartRow;
    int end = m_selEndRow;
    if (row < start)
        --start;
    if (end > start || row != start)
        --end; // the block loses the removed row or moves up with the rows
    start = clamp(start, rows);
    end = std::max(clamp(end, rows), start);
    // The view's own selection followed the removal its own way; tell it in any case.
    m_selStartRow = start;
    m_selEndRow = end;
    if (m_listener)
        m_listener->selectionChanged();
}

int MemoGrid::Rows() const
{
    return static_cast<int>(m_rows.size());
}

void MemoGrid::setRow(int row)
{
    m_row = clamp(row, Rows());
}

void MemoGrid::setCol(int col)
{
    m_col = clamp(col, kCols);
}

std::string MemoGrid::Text() const
{
    return std::string(cell(m_row, m_col));
}

// Expects clamped values with start not past end. The fields are set before the call, so the
// listener reads the new block; setting the same block again is silent.
void MemoGrid::notifySelection(int startRow, int endRow, int startCol, int endCol)
{
    if (startRow == m_selStartRow && endRow == m_selEndRow && startCol == m_selStartCol &&
        endCol == m_selEndCol)
        return;
    m_selStartRow = startRow;
    m_selEndRow = endRow;
    m_selStartCol = startCol;
    m_selEndCol = endCol;
    if (m_listener)
        m_listener->selectionChanged();
}

// A start past the end pulls the end along: on rows 2 to 4, a start of 6 gives 6 to 6. The other
// three setters keep the order in the same way.
void MemoGrid::setSelStartRow(int row)
{
    row = clamp(row, Rows());
    notifySelection(row, std::max(row, m_selEndRow), m_selStartCol, m_selEndCol);
}

void MemoGrid::setSelEndRow(int row)
{
    row = clamp(row, Rows());
    notifySelection(std::min(row, m_selStartRow), row, m_selStartCol, m_selEndCol);
}

void MemoGrid::setSelStartCol(int col)
{
    col = clamp(col, kCols);
    notifySelection(m_selStartRow, m_selEndRow, col, std::max(col, m_selEndCol));
}

void MemoGrid::setSelEndCol(int col)
{
    col = clamp(col, kCols);
    notifySelection(m_selStartRow, m_selEndRow, std::min(col, m_selStartCol), col);
}

// Accepts the rows in either order, so 5 and 2 select 2 to 5, over all columns. Unlike the setters
// it does not call the listener.
void MemoGrid::selectRows(int first, int last)
{
    const int rows = Rows();
    first = clamp(first, rows);
    last = clamp(last, rows);
    m_selStartRow = std::min(first, last);
    m_selEndRow = std::max(first, last);
    m_selStartCol = 0;
    m_selEndCol = kCols - 1;
}

std::string MemoGrid::BlockText() const
{
    std::string text;
    if (m_rows.empty())
        return text;
    std::size_t size = 0;
    // Room for a row's two TABs and its CR, so the text is built without growing again.
    for (int r = m_selStartRow; r <= m_selEndRow; ++r)
        size += m_rows[r].size + 3;
    text.reserve(size);
    for (int r = m_selStartRow; r <= m_selEndRow; ++r) {
        // CR goes between rows, not after the last one.
        if (r > m_selStartRow)
            text.push_back('\r');
        for (int c = m_selStartCol; c <= m_selEndCol; ++c) {
            if (c > m_selStartCol)
                text.push_back(kTab);
            text += cell(r, c);
        }
    }
    return text;
}

int MemoGrid::ColWidth(int col) const
{
    if (col < 0 || col >= kCols)
        return 0;
    return m_colWidth[col];
}

void MemoGrid::setColWidth(int col, int twips)
{
    if (col < 0 || col >= kCols)
        return;
    m_colWidth[col] = twips;
}

// The view points into a buffer that adding rows can move, so copy it before adding any.
std::string_view MemoGrid::cell(int row, int col) const
{
    if (row < 0 || row >= Rows() || col < 0 || col >= kCols)
        return {};
    // The cells are the line's first three TAB pieces; a short line has empty
    // cells at its end, and pieces past the third are not shown or given back.
    std::string_view rest = lineOf(m_rows[row]);
    // For "x\ty" and col 2, the second piece has no TAB after it, so the loop ends with an empty
    // cell. For the last piece of a line tab is npos, and substr takes all that is left.
    for (int c = 0;; ++c) {
        const std::size_t tab = rest.find(kTab);
        if (c == col)
            return rest.substr(0, tab);
        if (tab == std::string_view::npos)
            return {};
        rest.remove_prefix(tab + 1);
    }
}

} // namespace patapata
