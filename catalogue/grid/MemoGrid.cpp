#include "catalogue/grid/MemoGrid.h"

#include "store/log/LogLines.h"

#include <algorithm>

namespace patapata {

namespace {
constexpr int kCols = 3;
constexpr char kTab = '\t';
constexpr std::size_t kMaxBuffer = LogLines::kMaxBytes; // what a row's place can hold
} // namespace

MemoGrid::MemoGrid()
{
    m_rows.resize(2); // two empty rows
}

std::string_view MemoGrid::lineOf(const RowData& row) const
{
    return std::string_view(m_bytes.data() + row.offset, row.length);
}

MemoGrid::RowData MemoGrid::appendLine(std::string_view line)
{
    // Places are 32-bit; no log comes near that, but a hand-made file must not
    // wrap them.
    line = line.substr(0, kMaxBuffer - std::min(kMaxBuffer, m_bytes.size()));
    RowData row;
    row.offset = static_cast<std::uint32_t>(line.empty() ? 0 : m_bytes.size());
    row.length = static_cast<std::uint32_t>(line.size());
    m_bytes.append(line);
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
    m_rows.push_back(appendLine(line));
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
    for (const std::string& line : lines)
        m_rows.push_back(appendLine(line));
    lines.clear();
    if (m_listener)
        m_listener->rowsInserted();
}

void MemoGrid::AddLines(LogLines&& lines)
{
    if (lines.empty())
        return;
    LogLines::Parts parts = std::move(lines).release();
    const std::size_t count = parts.spans.size();
    const int first = Rows();
    if (m_listener)
        m_listener->rowsAboutToBeInserted(first, first + static_cast<int>(count) - 1);
    if (m_bytes.empty()) {
        // The usual load: the rows so far are all empty, valid in any buffer.
        m_bytes = std::move(parts.bytes);
        m_rows.reserve(m_rows.size() + count);
        for (const LogLines::Span& span : parts.spans)
            m_rows.push_back({span.offset, span.length});
    } else {
        const std::size_t base = m_bytes.size();
        m_rows.reserve(m_rows.size() + count);
        for (const LogLines::Span& span : parts.spans) {
            if (base + span.offset + span.length > kMaxBuffer)
                m_rows.push_back({}); // past what a place can hold: an empty row keeps the count
            else
                m_rows.push_back({static_cast<std::uint32_t>(base + span.offset), span.length});
        }
        const std::size_t keep = std::min(parts.bytes.size(), kMaxBuffer - base);
        m_bytes.append(parts.bytes, 0, keep);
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

void MemoGrid::RemoveAllRows()
{
    if (!m_rows.empty()) {
        if (m_listener)
            m_listener->rowsAboutToBeRemoved(0, Rows() - 1);
        m_rows.clear();
        m_bytes.clear();
        if (m_listener)
            m_listener->rowsRemoved();
    }
    m_row = 0;
    m_col = clamp(m_col, kCols);
    notifySelection(0, 0, m_selStartCol, m_selEndCol);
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
    std::size_t size = 0;
    for (int r = m_selStartRow; r <= m_selEndRow; ++r)
        size += m_rows[r].length + 3;
    text.reserve(size);
    for (int r = m_selStartRow; r <= m_selEndRow; ++r) {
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

std::string_view MemoGrid::line(int row) const
{
    if (row < 0 || row >= Rows())
        return {};
    return lineOf(m_rows[row]);
}

std::string_view MemoGrid::cell(int row, int col) const
{
    if (row < 0 || row >= Rows() || col < 0 || col >= kCols)
        return {};
    // The cells are the line's first three fields; a short line has empty
    // cells at its end, and pieces past the third are not shown or given back.
    return LogField(lineOf(m_rows[row]), col);
}

} // namespace patapata
