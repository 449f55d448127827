#pragma once
// Columns wide enough for their titles and their texts in either language,
// and a tool tip with the whole text of a cell that is still cut (a column
// the user made narrower).
#include <functional>
#include <vector>

class wxGrid;
class wxTreeListCtrl;

namespace lumaro {

// Widens every column of the grid to its title and its longest text; a
// column never becomes narrower than its entry in min_widths (when given).
void fit_grid_columns(wxGrid* grid, const std::vector<int>& min_widths);

// The same for a tree list. The first column also makes room for the
// indentation of the deepest item, its expander and check box.
void fit_tree_columns(wxTreeListCtrl* tree, const std::vector<int>& min_widths);

// From now on, resting the pointer on a cell whose text does not fit shows
// that text as a tool tip. A row for which row_tip gives a text shows that
// text instead, on every cell of the row.
void show_cut_cells_as_tooltips(wxGrid* grid, std::function<wxString(int row)> row_tip = {});

}  // namespace lumaro
