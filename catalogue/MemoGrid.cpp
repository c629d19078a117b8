#include "MemoGrid.h"

#include <algorithm>

namespace patapata {

namespace {
constexpr int kCols = 3;
constexpr char kTab = '\t';
} // namespace

MemoGrid::MemoGrid()
{
    m_rows.push_back(makeRow({}));
    m_rows.push_back(makeRow({}));
}

MemoGrid::RowData MemoGrid::makeRow(std::string line)
{
    // Keep exactly three cells: cut at a third TAB, add the TABs a short line
    // lacks. A log line of three fields is kept as it is, byte for byte.
    std::size_t tab1 = line.find(kTab);
    if (tab1 == std::string::npos) {
        tab1 = line.size();
        line.push_back(kTab);
    }
    std::size_t tab2 = line.find(kTab, tab1 + 1);
    if (tab2 == std::string::npos) {
        tab2 = line.size();
        line.push_back(kTab);
    }
    const std::size_t tab3 = line.find(kTab, tab2 + 1);
    if (tab3 != std::string::npos)
        line.resize(tab3);
    RowData row;
    row.line = std::move(line);
    row.tab1 = static_cast<std::uint32_t>(tab1);
    row.tab2 = static_cast<std::uint32_t>(tab2);
    return row;
}

int MemoGrid::clamp(int value, int count)
{
    if (count <= 0)
        return 0;
    return std::clamp(value, 0, count - 1);
}

void MemoGrid::AddItem(std::string_view line)
{
    const int row = Rows();
    if (m_listener)
        m_listener->rowsAboutToBeInserted(row, row);
    m_rows.push_back(makeRow(std::string(line)));
    if (m_listener)
        m_listener->rowsInserted();
}

void MemoGrid::AddItems(std::vector<std::string>&& lines)
{
    if (lines.empty())
        return;
    const int first = Rows();
    if (m_listener)
        m_listener->rowsAboutToBeInserted(first, first + static_cast<int>(lines.size()) - 1);
    m_rows.reserve(m_rows.size() + lines.size());
    for (std::string& line : lines)
        m_rows.push_back(makeRow(std::move(line)));
    lines.clear();
    if (m_listener)
        m_listener->rowsInserted();
}

void MemoGrid::RemoveRow(int row)
{
    if (row < 0 || row >= Rows())
        return;
    if (m_listener)
        m_listener->rowsAboutToBeRemoved(row, row);
    m_rows.erase(m_rows.begin() + row);
    if (m_listener)
        m_listener->rowsRemoved();

    const int rows = Rows();
    if (row < m_row)
        --m_row;
    m_row = clamp(m_row, rows);

    if (row > m_selEndRow)
        return; // the block is above the removed row: untouched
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
    const bool wholeRows = m_selStartCol == 0 && m_selEndCol == kCols - 1;
    if (wholeRows) {
        std::size_t size = 0;
        for (int r = m_selStartRow; r <= m_selEndRow; ++r)
            size += m_rows[r].line.size() + 1;
        text.reserve(size);
    }
    for (int r = m_selStartRow; r <= m_selEndRow; ++r) {
        if (r > m_selStartRow)
            text.push_back('\r');
        if (wholeRows) {
            text += m_rows[r].line; // the kept bytes are the three cells joined by TAB
            continue;
        }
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

std::string_view MemoGrid::cell(int row, int col) const
{
    if (row < 0 || row >= Rows() || col < 0 || col >= kCols)
        return {};
    const RowData& data = m_rows[row];
    const std::string_view line = data.line;
    switch (col) {
    case 0:
        return line.substr(0, data.tab1);
    case 1:
        return line.substr(data.tab1 + 1, data.tab2 - data.tab1 - 1);
    default:
        return line.substr(data.tab2 + 1);
    }
}

} // namespace patapata
