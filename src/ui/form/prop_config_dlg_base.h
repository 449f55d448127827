#pragma once
// Layout of the pull and drive-strength dialog of the IOmux page: two label /
// drop-down rows below an empty row, and the Apply button in the third column.
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/stattext.h>

#include "ui/dialog_base.h"

namespace lumaro {

class PropConfigDlg : public DialogBase {
public:
    explicit PropConfigDlg(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& title = wxEmptyString,
                           const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(368, 177),
                           long style = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);

protected:
    virtual void OnApplyClick(wxCommandEvent& event) { event.Skip(); }

    wxStaticText* m_static_pull;
    wxChoice* m_choice_pull;
    wxStaticText* m_static_drive;
    wxChoice* m_choice_drive;
    wxButton* m_button_apply;
};

}  // namespace lumaro
