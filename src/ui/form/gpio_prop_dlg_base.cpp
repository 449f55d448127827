/*
 * Builds a dialog of label and drop-down pairs with a note and a button below them. One lambda
 * creates each pair and moves a shared row counter on, so the order of the calls is both the order
 * on screen and the tab order. The drop-downs are created empty.
 */
#include "ui/form/gpio_prop_dlg_base.h"

#include <wx/gbsizer.h>

namespace lumaro {

GpioPropDlg::GpioPropDlg(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                         const wxSize& size, long style)
    : DialogBase(parent, id, title, pos, size, style) {
    auto* grid = new wxGridBagSizer(0, 0);
    grid->SetFlexibleDirection(wxBOTH);

    int row = 0;
    // The parameters are references to the member pointers, because the lambda assigns them.
    // Without the increment the next pair would land in occupied cells, which wxGridBagSizer
    // refuses.
    auto add_row = [&](wxStaticText*& label, wxChoice*& choice) {
        label = new wxStaticText(this, wxID_ANY, wxEmptyString);
        grid->Add(label, wxGBPosition(row, 0), wxGBSpan(1, 1), wxALL | wxALIGN_CENTER_VERTICAL, 5);
        choice = new wxChoice(this, wxID_ANY);
        grid->Add(choice, wxGBPosition(row, 1), wxGBSpan(1, 1), wxALL | wxEXPAND, 5);
        ++row;
    };
    add_row(m_static_dir, m_choice_dir);
    add_row(m_static_pull, m_choice_pull);
    add_row(m_static_drive, m_choice_drive);
    add_row(m_static_schmitt, m_choice_schmitt);
    add_row(m_static_dr, m_choice_dr);
    add_row(m_static_vsel, m_choice_vsel);
    // Six pairs have used rows 0 to 5, so the note goes to row 6 across all three columns and the
    // button to row 7.
    m_static_vsel_note = new wxStaticText(this, wxID_ANY, wxEmptyString);
    grid->Add(m_static_vsel_note, wxGBPosition(row, 0), wxGBSpan(1, 3), wxLEFT | wxRIGHT | wxBOTTOM, 5);
    ++row;

    m_button_apply = new wxButton(this, wxID_ANY, wxEmptyString);
    grid->Add(m_button_apply, wxGBPosition(row, 2), wxGBSpan(1, 1), wxALL, 5);
    grid->AddGrowableCol(1);

    SetSizer(grid);
    Layout();
    Centre(wxBOTH);
    m_button_apply->Bind(wxEVT_BUTTON, &GpioPropDlg::OnApplyClick, this);
}

}  // namespace lumaro
