#pragma once
#include <wx/stattext.h>

#include "ui/dialog_base.h"

namespace lumaro {

// The wait dialog: no title bar, border, close box or buttons; one message.
class PromptDlg : public DialogBase {
public:
    explicit PromptDlg(wxWindow* parent = nullptr, wxWindowID id = wxID_ANY, const wxString& title = wxEmptyString,
                       const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(602, 142),
                       long style = wxBORDER_NONE);

    wxStaticText* m_msg_text;
};

}  // namespace lumaro
