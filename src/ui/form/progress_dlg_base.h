#pragma once
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/stattext.h>

#include "ui/dialog_base.h"

namespace lumaro {

// The progress dialog: the message, the count below it ("12 / 40") beside a
// bar, and a Cancel button (wxID_CANCEL) at the bottom right.
class ProgressDlg : public DialogBase {
public:
    explicit ProgressDlg(wxWindow* parent = nullptr, wxWindowID id = wxID_ANY, const wxString& title = wxEmptyString,
                         const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(480, 170),
                         long style = wxCAPTION);

    wxStaticText* m_msg_text;
    wxGauge* m_gauge;
    wxStaticText* m_count_text;
    wxButton* m_btn_cancel;
};

}  // namespace lumaro
