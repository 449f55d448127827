#include "ui/column_fit.h"

#include <algorithm>

#include <wx/dcclient.h>
#include <wx/grid.h>
#include <wx/dataview.h>
#include <wx/treelist.h>

namespace lumaro {

namespace {

constexpr int kCellMargin = 16;        // the cell's own padding on both sides
constexpr int kLabelMargin = 20;       // title padding and the sort arrow's room
constexpr int kTreeTitleMargin = 32;    // a tree header's padding and separator
constexpr int kTreeItemExtra = 64;     // expander, check box and their gaps
constexpr int kIndentPerLevel = 24;
constexpr size_t kMeasured = 12;       // the longest texts of a column that are measured

// A text's width in narrow characters: CJK characters take two. Only the
// texts that are longest by this count are measured, so a column of
// thousands of cells costs a dozen measurements, not thousands.
size_t rough_width(const wxString& text) {
    size_t n = 0;
    for (wxUniChar c : text) n += c.GetValue() >= 0x1100 ? 2 : 1;
    return n;
}

class LongestTexts {
public:
    void add(const wxString& text) {
        size_t w = rough_width(text);
        if (_texts.size() == kMeasured && w <= _texts.back().first) return;
        auto at = std::upper_bound(_texts.begin(), _texts.end(), w,
                                   [](size_t value, const auto& e) { return value > e.first; });
        _texts.insert(at, {w, text});
        if (_texts.size() > kMeasured) _texts.pop_back();
    }
    int measure(wxDC& dc) const {
        int widest = 0;
        for (const auto& e : _texts) widest = std::max(widest, dc.GetTextExtent(e.second).GetWidth());
        return widest;
    }

private:
    std::vector<std::pair<size_t, wxString>> _texts;  // widest first
};

int minimum(const std::vector<int>& min_widths, size_t col) { return col < min_widths.size() ? min_widths[col] : 0; }

}  // namespace

void fit_grid_columns(wxGrid* grid, const std::vector<int>& min_widths) {
    wxClientDC dc(grid->GetGridWindow());
    const int rows = grid->GetNumberRows();
    grid->BeginBatch();
    for (int col = 0; col < grid->GetNumberCols(); ++col) {
        LongestTexts texts;
        for (int row = 0; row < rows; ++row) texts.add(grid->GetCellValue(row, col));
        dc.SetFont(grid->GetDefaultCellFont());
        int width = texts.measure(dc) + kCellMargin;
        dc.SetFont(grid->GetLabelFont());
        width = std::max(width, dc.GetTextExtent(grid->GetColLabelValue(col)).GetWidth() + kLabelMargin);
        grid->SetColSize(col, std::max(width, minimum(min_widths, static_cast<size_t>(col))));
    }
    grid->EndBatch();
}

void fit_tree_columns(wxTreeListCtrl* tree, const std::vector<int>& min_widths) {
    const unsigned columns = tree->GetColumnCount();
    std::vector<LongestTexts> texts(columns);
    int deepest = 0;
    for (wxTreeListItem item = tree->GetFirstItem(); item.IsOk(); item = tree->GetNextItem(item)) {
        int depth = 0;
        for (wxTreeListItem up = tree->GetItemParent(item); up.IsOk() && up != tree->GetRootItem();
             up = tree->GetItemParent(up))
            ++depth;
        deepest = std::max(deepest, depth);
        for (unsigned col = 0; col < columns; ++col) texts[col].add(tree->GetItemText(item, col));
    }
    wxClientDC dc(tree);
    dc.SetFont(tree->GetFont());
    std::vector<int> widths(columns);
    for (unsigned col = 0; col < columns; ++col) {
        widths[col] = texts[col].measure(dc) + kCellMargin;
        if (col == 0) widths[col] += kTreeItemExtra + deepest * kIndentPerLevel;
    }
    // The header's own font is not exposed; GTK draws titles in a heavier
    // face with wider padding than the rows.
    dc.SetFont(tree->GetFont().Bold());
    for (unsigned col = 0; col < columns; ++col) {
        const int title = dc.GetTextExtent(tree->GetDataView()->GetColumn(col)->GetTitle()).GetWidth();
        tree->SetColumnWidth(col, std::max({widths[col], title + kTreeTitleMargin, minimum(min_widths, col)}));
    }
}

void show_cut_cells_as_tooltips(wxGrid* grid, std::function<wxString(int row)> row_tip) {
    wxWindow* cells = grid->GetGridWindow();
    // Remembered between moves so that the tip is only set when the cell changes.
    auto shown = std::make_shared<wxGridCellCoords>();
    cells->Bind(wxEVT_MOTION, [grid, cells, shown, row_tip](wxMouseEvent& event) {
        event.Skip();
        wxPoint at = grid->CalcUnscrolledPosition(event.GetPosition());
        wxGridCellCoords cell(grid->YToRow(at.y), grid->XToCol(at.x));
        // A row's own tip can change while the pointer rests (a new reading).
        const wxString tip = row_tip && cell.GetRow() >= 0 ? row_tip(cell.GetRow()) : wxString();
        if (!tip.empty()) {
            *shown = cell;
            if (cells->GetToolTipText() != tip) cells->SetToolTip(tip);
            return;
        }
        if (cell == *shown) return;
        *shown = cell;
        if (cell.GetRow() < 0 || cell.GetCol() < 0) {
            cells->UnsetToolTip();
            return;
        }
        wxString text = grid->GetCellValue(cell);
        wxClientDC dc(cells);
        dc.SetFont(grid->GetCellFont(cell.GetRow(), cell.GetCol()));
        if (!text.empty() && dc.GetTextExtent(text).GetWidth() + kCellMargin / 2 > grid->GetColSize(cell.GetCol()))
            cells->SetToolTip(text);
        else
            cells->UnsetToolTip();
    });
}

}  // namespace lumaro
