#pragma once
// Layout of Find Pin: creates and arranges its controls, nothing more. The
// behaviour lives in FindPinDlgEx, which overrides the handlers below.
#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "ui/dialog_base.h"

namespace lumaro {

// A row with the label and the text (the column that grows), a line for the
// count or what is wrong with the text, the result list (the row that
// grows), and the buttons at the bottom right.
class FindPinDlg : public DialogBase {
public:
    explicit FindPinDlg(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& title = wxEmptyString,
                        const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(820, 460),
                        long style = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);

protected:
    virtual void OnFindText(wxCommandEvent& event) { event.Skip(); }
    virtual void OnFindEnter(wxCommandEvent& event) { event.Skip(); }
    virtual void OnFindKeyDown(wxKeyEvent& event) { event.Skip(); }
    virtual void OnPinActivated(wxListEvent& event) { event.Skip(); }
    virtual void OnGoClick(wxCommandEvent& event) { event.Skip(); }

    wxStaticText* m_label_find;
    wxTextCtrl* m_text_find;
    wxStaticText* m_label_status;
    wxListCtrl* m_list_pins;
    wxButton* m_button_go;
    wxButton* m_button_cancel;
};

}  // namespace lumaro
