#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace patapata {

class LogLines;

// Told of every change of a MemoGrid, so a view can follow it exactly.
class MemoGridListener
{
public:
    virtual ~MemoGridListener() = default;
    virtual void rowsAboutToBeInserted(int first, int last) = 0;
    virtual void rowsInserted() = 0;
    virtual void rowsAboutToBeRemoved(int first, int last) = 0;
    virtual void rowsRemoved() = 0;
    // The selected block was set by code (not by the listener itself).
    virtual void selectionChanged() = 0;
};

// The memo list's grid: rows of three text cells, a current cell and a selected
// block. Cells hold the bytes of the log line they came from (CP932), never
// converted, so BlockText gives back exactly what was added. Created with two
// empty rows; row 0 is an ordinary row. Plain C++, no Qt.
class MemoGrid
{
public:
    MemoGrid();

    // Appends one row; the TAB-separated pieces of line fill its cells from
    // column 0; pieces past the third are dropped.
    void AddItem(std::string_view line);
    // AddItem for each line in order, told to the listener as one insertion.
    void AddItems(std::vector<std::string>&& lines);
    // AddItem for each of a file's lines, told to the listener as one insertion.
    // Takes the lines' buffer and places over instead of copying them.
    void AddLines(LogLines&& lines);
    // Removes one row; the rows below move up by one. A row out of range is
    // ignored. The current cell and the selected block keep pointing at the same
    // rows where they can, and are clamped into the grid (all 0 when it is empty).
    void RemoveRow(int row);
    // Removes every row at once, told to the listener as one removal; the
    // current cell and the selected block go to 0.
    void RemoveAllRows();

    int Rows() const;
    int Cols() const { return 3; }

    // The current cell. Setting it leaves the selected block unchanged.
    int Row() const { return m_row; }
    int Col() const { return m_col; }
    void setRow(int row);
    void setCol(int col);
    // Bytes of the current cell.
    std::string Text() const;

    // The selected block; start never after end. Setters clamp into the grid;
    // setting a start past the end moves the end with it, and an end before the
    // start moves the start. Each change made by a setter, or by RemoveRow, is
    // told to the listener by selectionChanged().
    int SelStartRow() const { return m_selStartRow; }
    int SelEndRow() const { return m_selEndRow; }
    int SelStartCol() const { return m_selStartCol; }
    int SelEndCol() const { return m_selEndCol; }
    void setSelStartRow(int row);
    void setSelEndRow(int row);
    void setSelStartCol(int col);
    void setSelEndCol(int col);
    // Sets the whole block at once (a user's selection): rows first..last, all
    // columns. Not told to the listener: the selection came from the view.
    void selectRows(int first, int last);
    // Bytes of the selected block: a row's cells joined by TAB, rows by a single CR.
    std::string BlockText() const;

    // Layout, in twips.
    int ColWidth(int col) const;
    void setColWidth(int col, int twips);
    int Width() const { return m_width; }
    void setWidth(int twips) { m_width = twips; }

    // Bytes of one cell, for the view.
    std::string_view cell(int row, int col) const;
    // The whole line a row was added from, as its bytes: a fourth field and a
    // line with fewer TABs than cells are kept as they came.
    std::string_view line(int row) const;

    void setListener(MemoGridListener* listener) { m_listener = listener; }

private:
    // A row is a line's place in one byte buffer: the log as AddLines took it
    // over, with lines added later appended. No allocation per row, and the
    // log's places are taken over as the store found them.
    struct RowData
    {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
    };
    std::string_view lineOf(const RowData& row) const;
    RowData appendLine(std::string_view line);
    static int clamp(int value, int count);
    void notifySelection(int startRow, int endRow, int startCol, int endCol);
    std::vector<RowData> m_rows;
    std::string m_bytes;
    int m_row = 0;
    int m_col = 0;
    int m_selStartRow = 0;
    int m_selEndRow = 0;
    int m_selStartCol = 0;
    int m_selEndCol = 0;
    int m_colWidth[3] = {0, 0, 0};
    int m_width = 0;
    MemoGridListener* m_listener = nullptr;
};

} // namespace patapata
