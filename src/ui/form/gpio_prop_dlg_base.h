#pragma once
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/stattext.h>

#include "ui/dialog_base.h"

namespace lumaro {

// Six label / drop-down rows (direction, pull, drive strength, Schmitt,
// output level, voltage) and the Apply button in the third column below.
class GpioPropDlg : public DialogBase {
public:
    explicit GpioPropDlg(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& title = wxEmptyString,
                         const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(368, 313),
                         long style = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);

protected:
    virtual void OnApplyClick(wxCommandEvent& event) { event.Skip(); }

    wxStaticText* m_static_dir;
    wxChoice* m_choice_dir;
    wxStaticText* m_static_pull;
    wxChoice* m_choice_pull;
    wxStaticText* m_static_drive;
    wxChoice* m_choice_drive;
    wxStaticText* m_static_schmitt;
    wxChoice* m_choice_schmitt;
    wxStaticText* m_static_dr;
    wxChoice* m_choice_dr;
    wxStaticText* m_static_vsel;
    wxChoice* m_choice_vsel;
    wxStaticText* m_static_vsel_note;  // what the voltage select reaches
    wxButton* m_button_apply;
};

}  // namespace lumaro
