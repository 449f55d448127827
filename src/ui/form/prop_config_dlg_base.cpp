/*
 * Builds two label and drop-down rows and a button at fixed cells of a grid bag sizer. The
 * drop-downs are created empty, and the click goes to a virtual handler. A new row has to take
 * free cells, since the sizer refuses an item that overlaps another.
 */
#include "ui/form/prop_config_dlg_base.h"

#include <wx/gbsizer.h>

namespace lumaro {

PropConfigDlg::PropConfigDlg(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                             const wxSize& size, long style)
    : DialogBase(parent, id, title, pos, size, style) {
    auto* grid = new wxGridBagSizer(0, 0);
    grid->SetFlexibleDirection(wxBOTH);
    grid->SetNonFlexibleGrowMode(wxFLEX_GROWMODE_SPECIFIED);

    // Row 0 stays empty: a little air above the first row.
    m_static_pull = new wxStaticText(this, wxID_ANY, "Pull:");
    // Rows are counted from 0, so this first pair is in row 1. A row without items still has the
    // sizer's empty-cell height.
    grid->Add(m_static_pull, wxGBPosition(1, 0), wxGBSpan(1, 1), wxALL | wxALIGN_CENTER_VERTICAL, 5);
    m_choice_pull = new wxChoice(this, wxID_ANY);
    grid->Add(m_choice_pull, wxGBPosition(1, 1), wxGBSpan(1, 1), wxALL | wxEXPAND, 5);

    m_static_drive = new wxStaticText(this, wxID_ANY, "Drive Strength:");
    grid->Add(m_static_drive, wxGBPosition(2, 0), wxGBSpan(1, 1), wxALL | wxALIGN_CENTER_VERTICAL, 5);
    m_choice_drive = new wxChoice(this, wxID_ANY);
    grid->Add(m_choice_drive, wxGBPosition(2, 1), wxGBSpan(1, 1), wxALL | wxEXPAND, 5);

    m_button_apply = new wxButton(this, wxID_ANY, "Apply");
    // Row 3 and column 2 are used by no other item, so the button sits below and to the right of
    // both drop-downs.
    grid->Add(m_button_apply, wxGBPosition(3, 2), wxGBSpan(1, 1), wxALL, 5);
    grid->AddGrowableCol(1);

    SetSizer(grid);
    Layout();
    Centre(wxBOTH);
    // The button has no standard id: the dialog stays open after a click unless the handler ends
    // it.
    m_button_apply->Bind(wxEVT_BUTTON, &PropConfigDlg::OnApplyClick, this);
}

}  // namespace lumaro
