#pragma once
// Device → Choose Board: every board adb lists, with its state and model, and
// which one Connect goes to without asking. Use remembers the chosen board;
// Forget clears the remembered one.
#include <map>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/listctrl.h>

#include "device/adb_device.h"
#include "ui/dialog_base.h"
#include "ui/ui_text.h"

namespace lumaro {

class BoardChooserDlg : public DialogBase {
public:
    BoardChooserDlg(wxWindow* parent, const std::string& language, std::vector<AdbDevice::Board> boards,
                    std::map<std::string, std::string> models, std::string remembered);

    // After the dialog: the board chosen (empty: none) and the board to
    // remember (empty after Forget).
    const std::string& Chosen() const { return _chosen; }
    const std::string& Remembered() const { return _remembered; }

    wxListCtrl* List() const { return _list; }
    wxButton* ForgetButton() const { return _forget; }
    // The selected board becomes the chosen and remembered one (Use without
    // ending the dialog); false when no row is selected.
    bool UseSelected();

private:
    void Fill();
    void OnUse(wxCommandEvent& event);
    void OnForget(wxCommandEvent& event);

    int _lang = 0;
    std::vector<AdbDevice::Board> _boards;
    std::map<std::string, std::string> _models;
    std::string _remembered;
    std::string _chosen;
    wxListCtrl* _list = nullptr;
    wxButton* _forget = nullptr;
};

}  // namespace lumaro
