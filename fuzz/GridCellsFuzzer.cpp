// The log's cells as the grid splits them, shown as the list shows them, and
// the whole list's text a delete rewrites the log from.
#include "FuzzCheck.h"
#include "catalogue/grid/MemoGrid.h"
#include "catalogue/texts/ShownText.h"
#include "store/log/LogLines.h"

#include <string>

using namespace patapata;
using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(fuzz::Bytes(data, size));
    LogLines lines(bytes);
    const std::size_t count = lines.size();
    MemoGrid grid;
    grid.AddLines(std::move(lines));
    grid.RemoveRow(0);
    grid.RemoveRow(0);
    Check(grid.Rows() == static_cast<int>(count), "one row per line");

    const LogLines again(bytes);
    for (int r = 0; r < grid.Rows(); ++r) {
        // The line's pieces between TABs, as far as three cells go.
        std::string_view rest = again[static_cast<std::size_t>(r)];
        for (int c = 0; c < grid.Cols(); ++c) {
            const std::size_t tab = rest.find('\t');
            const std::string_view piece = rest.substr(0, tab);
            rest = tab == std::string_view::npos ? std::string_view() : rest.substr(tab + 1);
            Check(grid.cell(r, c) == piece, "cells are the line's pieces");
        }
        for (int c = 0; c < grid.Cols(); ++c) {
            const std::string_view cell = grid.cell(r, c);
            Check(cell.find('\r') == std::string_view::npos, "no CR in a cell");
            if (c < 2)
                Check(cell.find('\t') == std::string_view::npos, "no TAB in the first two cells");
            const std::string shown = ShownCellText(cell);
            Check(fuzz::IsUtf8(shown), "a shown cell is UTF-8");
            Check(shown.size() <= 3 * (kShownCharacters + 1), "a shown cell is short");
        }
    }
    grid.setSelStartRow(0);
    grid.setSelStartCol(0);
    grid.setSelEndRow(grid.Rows() - 1);
    grid.setSelEndCol(grid.Cols() - 1);
    const std::string text = grid.BlockText();
    std::size_t crs = 0;
    for (char c : text)
        crs += c == '\r';
    Check(grid.Rows() == 0 || crs == static_cast<std::size_t>(grid.Rows() - 1),
          "rows joined by a single CR");
    return 0;
}
