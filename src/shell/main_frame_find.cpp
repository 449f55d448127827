// The Edit menu: Find Pin.
#include <wx/aui/auibook.h>
#include <wx/menu.h>

#include "model/log.h"
#include "model/open_chip.h"
#include "pages/find_pin_dlg.h"
#include "pages/pin_panel.h"
#include "shell/main_frame.h"

namespace lumaro {

// Lets the user pick one of the open chip's pins in a dialog and shows its row on the Pin page.
// CreateEditMenu binds both the command and the update handler that enables it while a chip is
// open.
const TextPair MENU_EDIT_FIND_PIN_TEXT{"Find Pin...\tCtrl+F", "查找引脚...\tCtrl+F"};

wxMenu* MainFrame::CreateEditMenu() {
    auto* menu = new wxMenu();
    menu->Append(MENU_EDIT_FIND_PIN, Text(MENU_EDIT_FIND_PIN_TEXT));
    Bind(wxEVT_MENU, &MainFrame::OnFindPin, this, MENU_EDIT_FIND_PIN);
    Bind(wxEVT_UPDATE_UI, &MainFrame::OnFindPinUpdateUI, this, MENU_EDIT_FIND_PIN);
    return menu;
}

void MainFrame::OnFindPinUpdateUI(wxUpdateUIEvent& event) { event.Enable(_open_chip != nullptr); }

void MainFrame::RaisePinPage() {
    // A hidden page is shown first, with its View menu tick set to match, so that the notebook has
    // a tab to select below.
    if (PageEntry* entry = FindEntry(MENU_VIEW_PIN); entry && !entry->shown) {
        _menu_view->Check(MENU_VIEW_PIN, true);
        ShowPage(*entry, true);
    }
    const int index = _nb_debug->GetPageIndex(_pin_page);
    if (index != wxNOT_FOUND) _nb_debug->SetSelection(static_cast<size_t>(index));
}

void MainFrame::OnFindPin(wxCommandEvent&) {
    // Without a chip the item is disabled; a command sent all the same does nothing.
    if (!_open_chip) return;
    try {
        FindPinDlgEx dialog(this, _language, _open_chip->pins());
        if (dialog.ShowModal() != wxID_OK || dialog.ChosenPin.empty()) return;
        RaisePinPage();
        // The page is already in front here. A pin without a row is only logged, and the user sees
        // no error.
        if (!_pin_page->ShowPin(dialog.ChosenPin)) LOG_DEBUG("Find Pin: {} has no row on the Pin page", dialog.ChosenPin);
    } catch (const std::exception& e) {
        LOG_DEBUG("{}", e.what());
    }
}

}  // namespace lumaro
