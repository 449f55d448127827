#pragma once
#include <string>
#include <vector>

#include "ui/form/prop_config_dlg_base.h"
#include "ui/ui_text.h"

namespace lumaro {

// Chooses a pull and a drive-strength setting for a routed signal's GPIO.
// Takes plain lists of setting names and hands back the chosen ones; it
// touches neither the board nor the chip description.
class PropConfigDlgEx : public PropConfigDlg, protected LanguageChoice {
public:
    // An initial text preselects the entry equal to it; an empty text, or one
    // not in the list, leaves the list without a selection.
    PropConfigDlgEx(wxWindow* parent, const std::string& language, const std::string& name,
                    const std::vector<std::string>& pull_names, const std::vector<std::string>& ds_names,
                    const std::string& initial_pull, const std::string& initial_ds);

    // The chosen names, stored by Apply; empty before.
    std::string PropertyPull;
    std::string PropertyDS;

    wxChoice* PullChoice() const { return m_choice_pull; }
    wxChoice* DriveChoice() const { return m_choice_drive; }
    // What Apply does before it closes the dialog: stores both choices, or
    // shows which list has none and returns false.
    bool Accept();
    void OnApplyClick(wxCommandEvent& event) override;

private:
    void SetLanguage();
    void InitializeUI(const std::string& initial_pull, const std::string& initial_ds);

    std::string _name;
    std::vector<std::string> _pull_names;
    std::vector<std::string> _ds_names;
    wxString _msg_not_selected;
};

}  // namespace lumaro
