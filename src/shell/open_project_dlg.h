#pragma once
#include <string>
#include <vector>

#include "model/chip_file.h"
#include "ui/form/open_project_dlg_base.h"
#include "ui/ui_text.h"

namespace lumaro {

// The chip dialog: choose one of the loaded chips.
class OpenProjectDlgEx : public OpenProjectDlg, protected LanguageChoice {
public:
    OpenProjectDlgEx(wxWindow* parent, const std::string& language, const ChipMap& chips);
    // The chips by name, in list order.
    OpenProjectDlgEx(wxWindow* parent, const std::string& language, const std::vector<std::string>& chips);

    std::string ProjectChip;  // the chosen chip name
    std::string ProjectName;  // the chip name followed by ".jst"

    wxChoice* ChipChoice() { return m_choice_chip; }
    // Takes the selected chip; without one, says so and keeps the dialog open.
    bool AcceptSelection();
    void OnOkClick(wxCommandEvent& event) override;

private:
    void SetLanguage();
    void InitializeUI(const std::vector<std::string>& chips);
};

}  // namespace lumaro
