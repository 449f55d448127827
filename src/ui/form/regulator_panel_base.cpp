/*
 * Builds a page with a tool row above a work area that holds a tree and two grids side by side.
 * Both grids come from one helper, so they look and behave alike and differ only in their column
 * count. The constructor lays out the tree's panel before the page and binds the events last, to
 * virtual handlers that a derived class overrides. Tree and grids start without content.
 */
#include "ui/form/regulator_panel_base.h"

#include <wx/sizer.h>

namespace lumaro {

namespace {

// Returns a read-only grid with the given number of columns and no rows. The parent window owns
// it, so the caller must not delete it; placing it in a sizer is left to the caller.
wxGrid* make_grid(wxWindow* parent, int columns) {
    auto* grid = new wxGrid(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0);
    grid->CreateGrid(0, columns);
    grid->EnableEditing(false);
    grid->EnableGridLines(true);
    grid->EnableDragGridSize(false);
    grid->SetMargins(0, 0);
    grid->EnableDragColMove(false);
    grid->EnableDragColSize(true);
    grid->SetColLabelSize(30);
    grid->SetColLabelAlignment(wxALIGN_CENTER, wxALIGN_CENTER);
    grid->EnableDragRowSize(true);
    grid->HideRowLabels();
    grid->SetDefaultCellAlignment(wxALIGN_LEFT, wxALIGN_TOP);
    // Clicks select whole rows, in both grids.
    grid->SetSelectionMode(wxGrid::wxGridSelectRows);
    return grid;
}

}  // namespace

RegulatorPanel::RegulatorPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : wxPanel(parent, id, pos, size, style) {
    auto* sizer_page = new wxBoxSizer(wxVERTICAL);

    auto* sizer_tool = new wxBoxSizer(wxHORIZONTAL);
    m_btn_regulator_tree = new wxBitmapButton(this, wxID_ANY, wxBitmapBundle(), wxDefaultPosition, wxDefaultSize,
                                              wxBU_AUTODRAW);
    sizer_tool->Add(m_btn_regulator_tree, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    m_btn_vsel = new wxBitmapButton(this, wxID_ANY, wxBitmapBundle(), wxDefaultPosition, wxDefaultSize, wxBU_AUTODRAW);
    sizer_tool->Add(m_btn_vsel, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    m_staticline_tool = new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_VERTICAL);
    sizer_tool->Add(m_staticline_tool, 0, wxEXPAND | wxALL, 5);
    // wxTE_PROCESS_ENTER is what makes Enter raise the wxEVT_TEXT_ENTER event bound at the end.
    m_text_regulator =
        new wxSearchCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
    m_text_regulator->ShowSearchButton(true);
    m_text_regulator->ShowCancelButton(false);
    sizer_tool->Add(m_text_regulator, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    // Three empty shares against the search box's one: of 400 free pixels the box gets about 100,
    // unless its minimum is larger.
    sizer_tool->Add(0, 0, 3, wxEXPAND, 5);
    sizer_page->Add(sizer_tool, 1, wxEXPAND, 5);

    auto* sizer_work = new wxBoxSizer(wxHORIZONTAL);
    m_panel_regulator_tree = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    auto* sizer_tree = new wxBoxSizer(wxVERTICAL);
    m_treelist_regulator = new wxTreeListCtrl(m_panel_regulator_tree, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                              wxTL_SINGLE);
    sizer_tree->Add(m_treelist_regulator, 1, wxEXPAND, 0);
    m_panel_regulator_tree->SetSizer(sizer_tree);
    m_panel_regulator_tree->Layout();
    // Fit reduces the panel to its minimum; the page's Layout further down then widens it to the
    // space left by the grids.
    sizer_tree->Fit(m_panel_regulator_tree);
    // The grids take the width of their columns and the tree the rest: the
    // summary's limit columns at its right end then show at the usual sizes.
    sizer_work->Add(m_panel_regulator_tree, 1, wxEXPAND | wxALL, 5);
    // With proportion 0 the grid gets the width it asks for. When its columns change later, the
    // split between tree and grids follows only at the next layout.
    m_grid_powerio = make_grid(this, 3);
    sizer_work->Add(m_grid_powerio, 0, wxEXPAND | wxALL, 5);
    m_grid_vsel = make_grid(this, 2);
    sizer_work->Add(m_grid_vsel, 0, wxEXPAND | wxALL, 5);
    // The work area gets 19 shares of the height against one for the tool row, which still never
    // falls below its own minimum.
    sizer_page->Add(sizer_work, 19, wxEXPAND, 5);

    SetSizer(sizer_page);
    Layout();

    m_btn_regulator_tree->Bind(wxEVT_BUTTON, &RegulatorPanel::OnPowerTreeClick, this);
    // Both buttons share this handler, so an override has to tell them apart by the event's id or
    // object. Update events are sent again and again in idle time, so the handler should stay
    // quick.
    m_btn_regulator_tree->Bind(wxEVT_UPDATE_UI, &RegulatorPanel::OnRegulatorUI, this);
    m_btn_vsel->Bind(wxEVT_BUTTON, &RegulatorPanel::OnVselClick, this);
    m_btn_vsel->Bind(wxEVT_UPDATE_UI, &RegulatorPanel::OnRegulatorUI, this);
    // Enter only: on this toolkit the search button starts nothing, and Enter
    // raises wxEVT_SEARCH as well when the text-enter event is skipped.
    m_text_regulator->Bind(wxEVT_TEXT_ENTER, &RegulatorPanel::OnSearchClick, this);
}

}  // namespace lumaro
