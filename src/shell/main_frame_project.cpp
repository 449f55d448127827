// Opening and closing a chip, and the recent list.
#include <wx/aui/auibook.h>
#include <wx/menu.h>

#include "device/board_writer.h"
#include "device/device.h"
#include "model/log.h"
#include "model/open_chip.h"
#include "model/paths.h"
#include "pages/panel_debug.h"
#include "shell/main_frame.h"
#include "shell/open_project_dlg.h"
#include "shell/output_panel.h"

namespace lumaro {

namespace {
// Opens a chip, from the dialog or the recent list, and closes it again. Both ways of opening set
// the current chip, project file and description document, then call ProjectOpenUI, which builds
// the OpenChip and hands its tables to the pages. Closing runs the other way: the board is
// disconnected, the pages let go of the tables, and only then are the OpenChip and the document
// released. The pages hold pointers into these objects, so that order matters.
constexpr TextPair STR_CURR_OPEN_PRJ{"Current Project:{}", "当前工程:{}"};
constexpr TextPair MSG_FAIL_OPEN_PPR{"Failed to open project", "打开工程失败"};
constexpr TextPair MSG_RECENT_PPR_DROP{"Project file is not existed", "找不到工程文件"};
}  // namespace

// Destroys the item at position 0 until none is left, since the rest move up each time. The new
// items take their ids from the recent list, and OnRecentClick finds them by id.
void MainFrame::RebuildRecentMenu() {
    while (_menu_recent->GetMenuItemCount() > 0) _menu_recent->Destroy(_menu_recent->FindItemByPosition(0));
    for (const auto& e : _recent_mgr.entries()) _menu_recent->Append(e.id, to_wx(e.name));
}

void MainFrame::OnProjectOpen(wxCommandEvent&) {
    OpenProjectDlgEx dialog(this, _language, _all_chip_dict.names());
    if (dialog.ShowModal() != wxID_OK) return;
    _current_project_file = (_data_dir / dialog.ProjectName).string();
    _current_chip = dialog.ProjectChip;
    // Read now, and only this chip's file.
    _current_chip_doc = _all_chip_dict.load(_current_chip);
    // Points into the document just loaded. When nothing was loaded it is null, and ProjectOpenUI
    // then throws with the reason.
    _current_chip_dict = _current_chip_doc ? &_current_chip_doc->root() : nullptr;
    try {
        ProjectOpenUI();
    } catch (const std::exception& e) {
        LOG_DEBUG("{}", e.what());
        show_error(this, Text(MSG_FAIL_OPEN_PPR), e.what());
    }
}

void MainFrame::OnRecentClick(wxCommandEvent& event) {
    wxMenuItem* item = _menu_recent->FindItem(event.GetId());
    if (!item) return;
    // The label without its menu markup is the key for both the recent list and the chip list.
    std::string name = from_wx(item->GetItemLabelText());
    auto path = _recent_mgr.get(name);
    // This test and the next come before any member is changed, so a refused click leaves the open
    // project as it was.
    if (!path || !chip_file_present(path_from_utf8(*path), _folders.chip_dirs)) {
        show_error(this, Text(MSG_RECENT_PPR_DROP));
        return;
    }
    if (!_all_chip_dict.contains(name)) {
        LOG_DEBUG("{} did not match any of chip", name);
        show_error(this, Text(MSG_FAIL_OPEN_PPR), name + " is not among the loaded chips");
        return;
    }
    _current_project_file = (_data_dir / (name + ".jst")).string();
    _current_chip = name;
    _current_chip_doc = _all_chip_dict.load(name);
    _current_chip_dict = _current_chip_doc ? &_current_chip_doc->root() : nullptr;
    try {
        // True for the item that has the first recent id: it reopens without being recorded again,
        // and the menu is not rebuilt.
        ProjectOpenUI(event.GetId() == MENU_PRJ_RECENT_ID_BASE);
    } catch (const std::exception& e) {
        LOG_DEBUG("{}", e.what());
        show_error(this, Text(MSG_FAIL_OPEN_PPR), e.what());
    }
}

// Needs _current_chip, _current_project_file and _current_chip_doc set by the caller, which also
// catches what this throws and shows it.
void MainFrame::ProjectOpenUI(bool skip_recent_create) {
    SetTitle(GetTitle() + "(" + fill_in(Text(STR_CURR_OPEN_PRJ), to_wx(_current_chip)) + ")");

    if (!skip_recent_create) {
        _recent_mgr.open(_current_chip, _current_project_file);
        RebuildRecentMenu();
    }
    // A null document has two causes, and the text tells them apart: a listed chip whose files do
    // not read as a description, or a name the list does not have.
    if (!_current_chip_doc)
        throw std::runtime_error(_all_chip_dict.contains(_current_chip)
                                     ? _current_chip + ": no file of this chip reads as a chip description"
                                     : _current_chip + " has no chip description");
    // Every check and table first: a chip that cannot be opened shows on no page.
    _open_chip = std::make_unique<OpenChip>(_current_chip_doc);
    // The pages receive addresses inside this object, so it may go only after they have been given
    // other data or none.
    OpenChip& chip = *_open_chip;
    _writer->set_chip(_current_chip);

    _pin_page->SetDataSource(&chip.pins(), &chip.iomux());
    _iomux_page->SetDataSource(_current_chip, &chip.ip(), &chip.gpio_op_data(), &chip.iomux(), &chip.routes());
    _gpio_page->SetDataSource(&chip.gpio_op_data(), &chip.power_domain(), &chip);
    _domain_page->SetDataSource(&chip.power_domain(), &chip.gpio_op_data());
}

void MainFrame::OnProjectClose(wxCommandEvent&) { ResetProjectState(); }

void MainFrame::ResetProjectState() {
    _current_project_file.clear();
    _current_chip.clear();
    // A failed disconnect is only logged, so the project still closes when the board has stopped
    // answering.
    if (_device && _device->HasConnected()) {
        try {
            _device->Disconnect();
        } catch (const std::exception& e) {
            LOG_DEBUG("{}", e.what());
        }
    }
    ProjectCloseUI();
}

void MainFrame::ProjectCloseUI() {
    SetTitle(BaseTitle());
    _pin_page->SetDataSource();
    _iomux_page->SetDataSource();
    _domain_page->ResetForProjectClose();
    _gpio_page->SetDataSource();
    Output()->Clear();
    // The pages no longer refer to the tables or the description.
    _open_chip.reset();
    // Cleared before the document it points into is released.
    _current_chip_dict = nullptr;
    _current_chip_doc.reset();
}

}  // namespace lumaro
