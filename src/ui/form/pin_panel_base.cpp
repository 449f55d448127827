/*
 * Builds a page with a tool row above a grid that sits in its own panel. The inner panel is laid
 * out first, then the page, and the events are bound at the end to virtual handlers for a derived
 * class to override. The toggles have no picture yet and the grid no rows; both are to be supplied
 * after construction.
 */
#include "ui/form/pin_panel_base.h"

#include <wx/sizer.h>

namespace lumaro {

PinPanel::PinPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : wxPanel(parent, id, pos, size, style) {
    auto* sizer_page = new wxBoxSizer(wxVERTICAL);

    auto* sizer_tool = new wxBoxSizer(wxHORIZONTAL);
    // The bitmap bundle is empty, so the explicit 32 by 32 size gives the button its extent.
    m_toggle_route = new wxBitmapToggleButton(this, wxID_ANY, wxBitmapBundle(), wxDefaultPosition, wxSize(32, 32));
    sizer_tool->Add(m_toggle_route, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    m_toggle_collision = new wxBitmapToggleButton(this, wxID_ANY, wxBitmapBundle(), wxDefaultPosition, wxSize(32, 32));
    sizer_tool->Add(m_toggle_collision, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    m_staticline_tool = new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_VERTICAL);
    sizer_tool->Add(m_staticline_tool, 0, wxEXPAND | wxALL, 5);
    // No wxTE_PROCESS_ENTER here: the search follows wxEVT_TEXT, which comes with each change of
    // the text.
    m_search_pin = new wxSearchCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0);
    m_search_pin->ShowSearchButton(true);
    m_search_pin->ShowCancelButton(false);
    sizer_tool->Add(m_search_pin, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    // An empty stretch of five shares against the search box's one: of 600 free pixels the box
    // gets about 100, or its minimum if that is larger.
    sizer_tool->Add(0, 0, 5, wxEXPAND, 5);
    // One share of the height against 19 for the grid. At 300 pixels a share would be 15, less
    // than the 42 that a 32-pixel button with two 5-pixel borders needs, so the row keeps its
    // minimum.
    sizer_page->Add(sizer_tool, 1, wxEXPAND, 5);

    m_panel_grid = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    auto* sizer_grid = new wxBoxSizer(wxVERTICAL);
    m_grid_pin = new wxGrid(m_panel_grid, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0);
    m_grid_pin->CreateGrid(0, 16);
    m_grid_pin->EnableEditing(false);
    m_grid_pin->EnableGridLines(true);
    m_grid_pin->EnableDragGridSize(false);
    m_grid_pin->SetMargins(0, 0);
    m_grid_pin->EnableDragColMove(false);
    m_grid_pin->EnableDragColSize(true);
    m_grid_pin->SetColLabelSize(30);
    m_grid_pin->SetColLabelAlignment(wxALIGN_CENTER, wxALIGN_CENTER);
    m_grid_pin->EnableDragRowSize(true);
    // With the row labels hidden, the label clicks bound below come from the column headings.
    m_grid_pin->HideRowLabels();
    m_grid_pin->SetDefaultCellAlignment(wxALIGN_LEFT, wxALIGN_TOP);
    // A click on a cell selects its whole row.
    m_grid_pin->SetSelectionMode(wxGrid::wxGridSelectRows);
    sizer_grid->Add(m_grid_pin, 1, wxALL | wxEXPAND, 5);
    m_panel_grid->SetSizer(sizer_grid);
    m_panel_grid->Layout();
    // Must precede the page's Layout, which gives the panel its real size after Fit has cut it to
    // the minimum.
    sizer_grid->Fit(m_panel_grid);
    sizer_page->Add(m_panel_grid, 19, wxEXPAND | wxALL, 5);

    SetSizer(sizer_page);
    Layout();

    m_toggle_route->Bind(wxEVT_TOGGLEBUTTON, &PinPanel::OnRouteToggle, this);
    m_toggle_collision->Bind(wxEVT_TOGGLEBUTTON, &PinPanel::OnCollisionToggle, this);
    m_search_pin->Bind(wxEVT_TEXT, &PinPanel::OnSearchText, this);
    m_grid_pin->Bind(wxEVT_GRID_LABEL_LEFT_CLICK, &PinPanel::OnGridLabelLeftClick, this);
    m_grid_pin->Bind(wxEVT_GRID_CELL_RIGHT_CLICK, &PinPanel::OnGridCellRightClick, this);
    m_grid_pin->Bind(wxEVT_GRID_CELL_LEFT_DCLICK, &PinPanel::OnGridCellLeftDClick, this);
}

}  // namespace lumaro
