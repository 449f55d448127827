/*
 * Arranges a label, a drop-down and a button in one grid row and binds the button to a virtual
 * handler. The drop-down is created empty, so its entries must be added before the dialog is of
 * use.
 */
#include "ui/form/open_project_dlg_base.h"

#include <wx/gbsizer.h>

namespace lumaro {

OpenProjectDlg::OpenProjectDlg(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                               const wxSize& size, long style)
    : DialogBase(parent, id, title, pos, size, style) {
    auto* grid = new wxGridBagSizer(0, 0);
    grid->SetFlexibleDirection(wxBOTH);
    m_label_chip = new wxStaticText(this, wxID_ANY, wxEmptyString);
    grid->Add(m_label_chip, wxGBPosition(0, 0), wxGBSpan(1, 1), wxALL | wxALIGN_CENTER_VERTICAL, 5);
    m_choice_chip = new wxChoice(this, wxID_ANY);
    grid->Add(m_choice_chip, wxGBPosition(0, 1), wxGBSpan(1, 1), wxALL | wxEXPAND, 5);
    m_button_ok = new wxButton(this, wxID_ANY, wxEmptyString);
    grid->Add(m_button_ok, wxGBPosition(0, 2), wxGBSpan(1, 1), wxALL, 5);
    // Extra width goes to the drop-down; the label and button columns keep theirs.
    grid->AddGrowableCol(1);
    SetSizer(grid);
    Layout();
    Centre(wxBOTH);
    m_button_ok->Bind(wxEVT_BUTTON, &OpenProjectDlg::OnOkClick, this);
}

}  // namespace lumaro
