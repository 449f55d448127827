#pragma once
// What every dialog of the program does the same way, done once: Escape ends
// it as Cancel, the first control that takes input has the focus when it
// shows, and a size the user gave it comes back the next time a dialog of
// its kind opens in this run.
#include <wx/dialog.h>

namespace lumaro {

class DialogBase : public wxDialog {
public:
    DialogBase(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
               long style);

    int ShowModal() override;
    void EndModal(int code) override;

protected:
    // The control that has the focus when the dialog shows: the first one, in
    // the order they were created, that accepts it.
    virtual wxWindow* InitialFocus();

private:
    void OnCharHook(wxKeyEvent& event);
    void OnInitDialog(wxInitDialogEvent& event);
    void RememberSize();

    // The size the dialog showed with; only a different one at the end is
    // the user's.
    wxSize _shown_size;
};

// Forgets the sizes the user gave, as a new run would (tests start clean).
void forget_dialog_sizes();

}  // namespace lumaro
