/*
 * Wraps the wxWidgets modal message boxes under one shared caption; each call blocks until the
 * user closes the box, so it belongs on the user-interface thread.
 */
#include "ui/ui_text.h"

#include <wx/msgdlg.h>

#include "model/ascii.h"

namespace lumaro {

namespace {
const wxString kCaption = "Lumaro";

// Messages quote board and chip text: none of its control characters reach the window.
wxString shown(const wxString& message) { return wxString::FromUTF8(shown_text(message.utf8_string())); }
}  // namespace

void show_error(wxWindow* parent, const wxString& message) {
    wxMessageBox(shown(message), kCaption, wxOK | wxICON_ERROR, parent);
}

void show_error(wxWindow* parent, const wxString& message, const std::string& detail) {
    wxMessageDialog dialog(parent, shown(message), kCaption, wxOK | wxICON_ERROR);
    // An empty detail leaves the dialog with its main message alone, with no blank extended part.
    if (!detail.empty()) dialog.SetExtendedMessage(wxString::FromUTF8(shown_text(detail)));
    dialog.ShowModal();
}

void show_info(wxWindow* parent, const wxString& message) {
    wxMessageBox(message, kCaption, wxOK | wxICON_INFORMATION, parent);
}

void show_warning(wxWindow* parent, const wxString& message) {
    wxMessageBox(shown(message), kCaption, wxOK | wxICON_WARNING, parent);
}

bool ask_yes_no(wxWindow* parent, const wxString& message) {
    // Only wxYES counts as consent, so No or any other result comes back as false.
    return wxMessageBox(message, kCaption, wxYES_NO | wxICON_WARNING, parent) == wxYES;
}

}  // namespace lumaro
