#include "ui/dialog_base.h"

#include <map>
#include <string>
#include <typeinfo>

namespace lumaro {

namespace {

// Per kind of dialog, for this run only: the settings file keeps no window
// sizes, and a size from another screen would be a poor guess anyway.
std::map<std::string, wxSize>& remembered_sizes() {
    static std::map<std::string, wxSize> sizes;
    return sizes;
}

wxWindow* first_focusable(wxWindow* parent) {
    for (wxWindow* child : parent->GetChildren()) {
        if (child->IsTopLevel() || !child->IsShown() || !child->IsEnabled()) continue;
        if (child->AcceptsFocus()) return child;
        if (wxWindow* inner = first_focusable(child)) return inner;
    }
    return nullptr;
}

}  // namespace

DialogBase::DialogBase(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                       const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style) {
    Bind(wxEVT_CHAR_HOOK, &DialogBase::OnCharHook, this);
    Bind(wxEVT_INIT_DIALOG, &DialogBase::OnInitDialog, this);
}

int DialogBase::ShowModal() {
    if (HasFlag(wxRESIZE_BORDER)) {
        auto it = remembered_sizes().find(typeid(*this).name());
        if (it != remembered_sizes().end()) {
            // Where it was placed (centred, as a rule) stays its centre.
            const wxRect before = GetRect();
            SetSize(wxRect(before.GetPosition() + (before.GetSize() - it->second) / 2, it->second));
        }
    }
    _shown_size = GetSize();
    return wxDialog::ShowModal();
}

void DialogBase::EndModal(int code) {
    RememberSize();
    wxDialog::EndModal(code);
}

wxWindow* DialogBase::InitialFocus() { return first_focusable(this); }

void DialogBase::OnCharHook(wxKeyEvent& event) {
    // The toolkit maps Escape only to a Cancel (or OK) button, and our
    // dialogs have neither.
    if (event.GetKeyCode() != WXK_ESCAPE) {
        event.Skip();
        return;
    }
    if (IsModal())
        EndModal(wxID_CANCEL);
    else
        Close();
}

void DialogBase::OnInitDialog(wxInitDialogEvent& event) {
    event.Skip();  // the toolkit's own handling fills the controls
    if (wxWindow* first = InitialFocus()) first->SetFocus();
}

void DialogBase::RememberSize() {
    if (!HasFlag(wxRESIZE_BORDER) || !IsShown()) return;
    const wxSize size = GetSize();
    if (size != _shown_size) remembered_sizes()[typeid(*this).name()] = size;
}

void forget_dialog_sizes() { remembered_sizes().clear(); }

}  // namespace lumaro
