/*
 * Declares a one-row dialog whose constructor makes the controls and whose virtual handler
 * receives the button click.
 */
#pragma once
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/stattext.h>

#include "ui/dialog_base.h"

namespace lumaro {

// One row: label, chip choice (the column that grows), Open button.
class OpenProjectDlg : public DialogBase {
public:
    explicit OpenProjectDlg(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& title = wxEmptyString,
                            const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(363, 86),
                            long style = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);

protected:
    // The button has no standard id, so a click does not end the dialog unless an override does
    // so.
    virtual void OnOkClick(wxCommandEvent& event) { event.Skip(); }

    wxStaticText* m_label_chip;
    wxChoice* m_choice_chip;
    wxButton* m_button_ok;
};

}  // namespace lumaro
