/*
 * Modal dialog that lets the user pick one pull and one drive strength name for the named item.
 * The constructor sets the texts and fills both lists; Apply runs Accept, which copies the picks
 * into PropertyPull and PropertyDS, and closes the dialog only when both lists have a pick.
 */
#include "pages/prop_config_dlg.h"

namespace lumaro {

namespace {
constexpr TextPair STR_TITLE{"{} Property", "{}属性"};
constexpr TextPair STR_PULL{"Pull:", "上下拉:"};
constexpr TextPair STR_DRIVE{"Drive Strength:", "驱动强度:"};
constexpr TextPair STR_APPLY_BTN{"Apply", "设置"};
constexpr TextPair MSG_NOT_SELECTED{"{} is not selected,stop setting!", "{}未选择,无法设置!"};

// Preselects the first name equal to initial: with names a, b and initial b, index 1. An empty or
// unknown initial leaves nothing selected, so the user must choose before Apply succeeds.
void fill(wxChoice* choice, const std::vector<std::string>& names, const std::string& initial) {
    int selection = wxNOT_FOUND;
    for (const std::string& name : names) {
        int index = choice->Append(to_wx(name));
        if (selection == wxNOT_FOUND && !initial.empty() && name == initial) selection = index;
    }
    choice->SetSelection(selection);
}
}  // namespace

PropConfigDlgEx::PropConfigDlgEx(wxWindow* parent, const std::string& language, const std::string& name,
                                 const std::vector<std::string>& pull_names, const std::vector<std::string>& ds_names,
                                 const std::string& initial_pull, const std::string& initial_ds)
    : PropConfigDlg(parent), LanguageChoice(language), _name(name), _pull_names(pull_names), _ds_names(ds_names) {
    SetLanguage();
    InitializeUI(initial_pull, initial_ds);
}

void PropConfigDlgEx::SetLanguage() {
    SetTitle(fill_in(T(STR_TITLE), to_wx(_name)));
    m_static_pull->SetLabel(T(STR_PULL));
    m_static_drive->SetLabel(T(STR_DRIVE));
    m_button_apply->SetLabel(T(STR_APPLY_BTN));
    _msg_not_selected = T(MSG_NOT_SELECTED);
}

void PropConfigDlgEx::InitializeUI(const std::string& initial_pull, const std::string& initial_ds) {
    fill(m_choice_pull, _pull_names, initial_pull);
    fill(m_choice_drive, _ds_names, initial_ds);
    // Runs after the labels and choices are set, so the sizes take their texts into account.
    Layout();
}

// The selected index is looked up in the name vector, so each choice must keep that vector's
// order. Pull is stored before drive strength is checked, so read the results only after true.
bool PropConfigDlgEx::Accept() {
    struct List {
        wxChoice* choice;
        const TextPair* label;
        const std::vector<std::string>* names;
        std::string* result;
    } lists[] = {{m_choice_pull, &STR_PULL, &_pull_names, &PropertyPull},
                 {m_choice_drive, &STR_DRIVE, &_ds_names, &PropertyDS}};
    for (const List& list : lists) {
        int selection = list.choice->GetSelection();
        if (selection == wxNOT_FOUND || static_cast<size_t>(selection) >= list.names->size()) {
            show_error(this, fill_in(_msg_not_selected, T(*list.label)));
            return false;
        }
        *list.result = (*list.names)[static_cast<size_t>(selection)];
    }
    return true;
}

// After a refusal the dialog stays open for another try.
void PropConfigDlgEx::OnApplyClick(wxCommandEvent&) {
    if (Accept()) EndModal(wxID_OK);
}

}  // namespace lumaro
