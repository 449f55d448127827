/*
 * Runs a modal dialog that offers a list of chip names and turns the user's pick into a chip name
 * and a project file name. Construction sets the texts in the chosen language and then fills the
 * list. The OK button closes the dialog once a chip is selected, after which the caller can read
 * the two public fields.
 */
#include "shell/open_project_dlg.h"

namespace lumaro {

namespace {
constexpr TextPair STR_TITLE{"Open Project", "打开工程"};
constexpr TextPair STR_CHIP{"Chip:", "芯片:"};
constexpr TextPair STR_OK_BTN{"Open", "打开"};
constexpr TextPair STR_PROMPT_EMPTY_CHIP{"please get chip selected", "请选择芯片"};
}  // namespace

OpenProjectDlgEx::OpenProjectDlgEx(wxWindow* parent, const std::string& language, const ChipMap& chips)
    : OpenProjectDlgEx(parent, language, chips.names()) {}

OpenProjectDlgEx::OpenProjectDlgEx(wxWindow* parent, const std::string& language, const std::vector<std::string>& chips)
    : OpenProjectDlg(parent), LanguageChoice(language) {
    SetLanguage();
    InitializeUI(chips);
}

void OpenProjectDlgEx::SetLanguage() {
    SetTitle(T(STR_TITLE));
    m_label_chip->SetLabel(T(STR_CHIP));
    m_button_ok->SetLabel(T(STR_OK_BTN));
}

void OpenProjectDlgEx::InitializeUI(const std::vector<std::string>& chips) {
    m_choice_chip->Clear();
    for (const std::string& name : chips) m_choice_chip->Append(to_wx(name));
    // Nothing is preselected, so pressing OK straight away ends in AcceptSelection's prompt.
    m_choice_chip->SetSelection(wxNOT_FOUND);
    Layout();
    CentreOnParent();
}

bool OpenProjectDlgEx::AcceptSelection() {
    int sel = m_choice_chip->GetSelection();
    if (sel == wxNOT_FOUND) {
        show_error(this, T(STR_PROMPT_EMPTY_CHIP));
        m_choice_chip->SetFocus();
        return false;
    }
    // Both fields change together: "abc" gives "abc.jst". The failing path above leaves them as
    // they were.
    ProjectChip = from_wx(m_choice_chip->GetString(sel));
    ProjectName = ProjectChip + ".jst";
    return true;
}

void OpenProjectDlgEx::OnOkClick(wxCommandEvent&) {
    if (AcceptSelection()) EndModal(wxID_OK);
}

}  // namespace lumaro
