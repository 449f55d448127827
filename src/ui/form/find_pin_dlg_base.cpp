/*
 * Builds the search window from top to bottom: text row, status line, result list, buttons. The
 * constructor makes the controls, hands the sizer tree to the dialog and binds events to virtual
 * handlers, so an override in a derived class gets them without a Bind of its own. Creation order
 * matters: DialogBase gives the first focus to the first control that accepts it, here the text
 * field.
 */
#include "ui/form/find_pin_dlg_base.h"

#include <wx/sizer.h>

namespace lumaro {

FindPinDlg::FindPinDlg(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                       long style)
    : DialogBase(parent, id, title, pos, size, style) {
    auto* top = new wxBoxSizer(wxVERTICAL);

    auto* find_row = new wxBoxSizer(wxHORIZONTAL);
    m_label_find = new wxStaticText(this, wxID_ANY, wxEmptyString);
    find_row->Add(m_label_find, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    // Without wxTE_PROCESS_ENTER the field would raise no wxEVT_TEXT_ENTER and OnFindEnter would
    // not run.
    m_text_find = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
    find_row->Add(m_text_find, 1, wxALL | wxEXPAND, 5);
    top->Add(find_row, 0, wxEXPAND);

    // A new status text does not resize this label; one too long for the width ends in an
    // ellipsis.
    m_label_status = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                      wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    top->Add(m_label_status, 0, wxLEFT | wxRIGHT | wxEXPAND, 10);

    m_list_pins = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                 wxLC_REPORT | wxLC_SINGLE_SEL | wxBORDER_SUNKEN);
    top->Add(m_list_pins, 1, wxALL | wxEXPAND, 5);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    // OnGoClick sees the click first; wxDialog's own handling of wxID_OK follows only if the
    // handler calls Skip.
    m_button_go = new wxButton(this, wxID_OK, wxEmptyString);
    buttons->Add(m_button_go, 0, wxALL, 5);
    m_button_cancel = new wxButton(this, wxID_CANCEL, wxEmptyString);
    buttons->Add(m_button_cancel, 0, wxALL, 5);
    top->Add(buttons, 0, wxEXPAND);

    SetSizer(top);
    Layout();
    Centre(wxBOTH);

    m_text_find->Bind(wxEVT_TEXT, &FindPinDlg::OnFindText, this);
    m_text_find->Bind(wxEVT_TEXT_ENTER, &FindPinDlg::OnFindEnter, this);
    // An override must Skip the keys it does not use, or the text field never receives them.
    m_text_find->Bind(wxEVT_KEY_DOWN, &FindPinDlg::OnFindKeyDown, this);
    m_list_pins->Bind(wxEVT_LIST_ITEM_ACTIVATED, &FindPinDlg::OnPinActivated, this);
    m_button_go->Bind(wxEVT_BUTTON, &FindPinDlg::OnGoClick, this);
}

}  // namespace lumaro
