/*
 * Stacks a message, a bar with a count beside it, and a Cancel button. It binds no events and
 * never advances the bar: the controls are public members, and the code that shows the dialog
 * updates them directly.
 */
#include "ui/form/progress_dlg_base.h"

#include <wx/sizer.h>

namespace lumaro {

ProgressDlg::ProgressDlg(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                         const wxSize& size, long style)
    : DialogBase(parent, id, title, pos, size, style) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    m_msg_text = new wxStaticText(this, wxID_ANY, "...");
    // Set before Layout, so the row is measured with the larger font.
    m_msg_text->SetFont(wxFont(14, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
    sizer->Add(m_msg_text, 0, wxALL | wxEXPAND, 10);

    auto* count_row = new wxBoxSizer(wxHORIZONTAL);
    // The range starts at 100; a caller counting in other units must set its own range before the
    // values.
    m_gauge = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL | wxGA_SMOOTH);
    count_row->Add(m_gauge, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 10);
    // The fixed width and wxST_NO_AUTORESIZE keep the bar from changing length as the count gains
    // digits.
    m_count_text = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(110, -1),
                                    wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
    count_row->Add(m_count_text, 0, wxALIGN_CENTER_VERTICAL);
    sizer->Add(count_row, 0, wxLEFT | wxRIGHT | wxEXPAND, 10);

    sizer->Add(0, 0, 1, wxEXPAND);
    // No binding is needed: wxDialog handles wxID_CANCEL itself, and the id also supplies the
    // label.
    m_btn_cancel = new wxButton(this, wxID_CANCEL);
    sizer->Add(m_btn_cancel, 0, wxALL | wxALIGN_RIGHT, 10);

    SetSizer(sizer);
    Layout();
    Centre(wxBOTH);
}

}  // namespace lumaro
