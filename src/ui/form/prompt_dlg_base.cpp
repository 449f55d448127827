/*
 * Shows one large message between two empty stretches. There are no events to handle; callers
 * change the public label directly.
 */
#include "ui/form/prompt_dlg_base.h"

#include <wx/sizer.h>

namespace lumaro {

PromptDlg::PromptDlg(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                     long style)
    : DialogBase(parent, id, title, pos, size, style) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // Spacer, text and spacer have one share each: about 47 of 142 pixels, as long as the text
    // needs no more.
    sizer->Add(0, 0, 1, wxEXPAND, 5);
    m_msg_text = new wxStaticText(this, wxID_ANY, "...", wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE);
    m_msg_text->Wrap(-1);
    m_msg_text->SetFont(wxFont(20, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
    sizer->Add(m_msg_text, 1, wxALL | wxEXPAND, 5);
    sizer->Add(0, 0, 1, wxEXPAND, 5);
    SetSizer(sizer);
    Layout();
    Centre(wxBOTH);
}

}  // namespace lumaro
