/*
 * Lays out a page with a read button and a grid on one side and a command search with its result
 * text on the other. The constructor creates the controls as children of the panel, nests two
 * vertical sizers in a horizontal one, and binds the events last. The handlers are virtual, so an
 * override in a derived class is what runs when an event arrives. No data is loaded here.
 */
#include "ui/form/gpio_panel_base.h"

#include <wx/sizer.h>

#include "ui/search_icon.h"

namespace lumaro {

GpioPanel::GpioPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : wxPanel(parent, id, pos, size, style) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);

    auto* left = new wxBoxSizer(wxVERTICAL);
    m_btn_read_all = new wxButton(this, wxID_ANY, "Read All");
    left->Add(m_btn_read_all, 0, wxLEFT | wxTOP | wxRIGHT, 5);
    m_grid_gpio = new wxGrid(this, wxID_ANY);
    // The grid starts with eight columns and no rows. CreateGrid may be called only once, so rows
    // are added later through the grid's own calls.
    m_grid_gpio->CreateGrid(0, 8);
    // Turns editing off for the whole grid, so rows added later need no read-only mark of their
    // own.
    m_grid_gpio->EnableEditing(false);
    m_grid_gpio->EnableGridLines(true);
    m_grid_gpio->EnableDragGridSize(false);
    m_grid_gpio->SetMargins(0, 0);
    m_grid_gpio->EnableDragColMove(false);
    m_grid_gpio->EnableDragColSize(true);
    m_grid_gpio->EnableDragRowSize(true);
    m_grid_gpio->SetColLabelSize(30);
    m_grid_gpio->SetColLabelAlignment(wxALIGN_CENTER, wxALIGN_CENTER);
    m_grid_gpio->SetRowLabelSize(80);
    m_grid_gpio->SetRowLabelAlignment(wxALIGN_CENTER, wxALIGN_CENTER);
    m_grid_gpio->SetDefaultCellAlignment(wxALIGN_CENTER, wxALIGN_CENTER);
    left->Add(m_grid_gpio, 1, wxALL | wxEXPAND, 5);
    // Three shares here against two for the right side: a panel 862 pixels wide gives about 517 to
    // the grid and 345 to the search.
    row->Add(left, 3, wxEXPAND);

    auto* column = new wxBoxSizer(wxVERTICAL);
    // wxTE_PROCESS_ENTER is needed for the wxEVT_TEXT_ENTER binding below.
    m_search_command = new wxSearchCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                        wxTE_PROCESS_ENTER);
    m_search_command->ShowSearchButton(true);
    m_search_command->ShowCancelButton(false);
    make_search_icon_clickable(m_search_command);
    column->Add(m_search_command, 0, wxALL | wxEXPAND, 5);
    m_text_search_result = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                          wxTE_MULTILINE);
    column->Add(m_text_search_result, 1, wxALL | wxEXPAND, 5);
    row->Add(column, 2, wxEXPAND, 5);

    SetSizer(row);
    Layout();

    m_grid_gpio->Bind(wxEVT_GRID_CELL_RIGHT_CLICK, &GpioPanel::OnCellRClick, this);
    m_btn_read_all->Bind(wxEVT_BUTTON, &GpioPanel::OnReadAllClick, this);
    // The search button and Enter; which of the two events Enter raises
    // depends on the toolkit, and a repeated search shows the same text.
    m_search_command->Bind(wxEVT_SEARCH, &GpioPanel::OnSearchClick, this);
    m_search_command->Bind(wxEVT_TEXT_ENTER, &GpioPanel::OnSearchClick, this);
    // This is a raw mouse event: the base handler's Skip lets the text control go on with its
    // normal processing of the click.
    m_text_search_result->Bind(wxEVT_RIGHT_DOWN, &GpioPanel::OnSearchRClick, this);
}

}  // namespace lumaro
