// Opening and closing a chip, and the recent list.
#include <wx/aui/auibook.h>
#include <wx/menu.h>

#include "device/board_writer.h"
#include "device/device.h"
#include "model/chip_open.h"
#include "model/log.h"
#include "model/ppr.h"
#include "model/ppr_iomux.h"
#include "pages/panel_debug.h"
#include "shell/main_frame.h"
#include "shell/open_project_dlg.h"
#include "shell/output_panel.h"

namespace lumaro {

namespace {
constexpr TextPair STR_CURR_OPEN_PRJ{"Current Project:{}", "当前工程:{}"};
constexpr TextPair MSG_FAIL_OPEN_PPR{"Failed to open project", "打开工程失败"};
constexpr TextPair MSG_RECENT_PPR_DROP{"Project file is not existed", "找不到工程文件"};
}  // namespace

void MainFrame::RebuildRecentMenu() {
    while (_menu_recent->GetMenuItemCount() > 0) _menu_recent->Destroy(_menu_recent->FindItemByPosition(0));
    for (const auto& e : _recent_mgr.entries()) _menu_recent->Append(e.id, to_wx(e.name));
}

void MainFrame::OnProjectOpen(wxCommandEvent&) {
    OpenProjectDlgEx dialog(this, _language, _all_chip_dict);
    if (dialog.ShowModal() != wxID_OK) return;
    _current_project_file = (_data_dir / dialog.ProjectName).string();
    _current_chip = dialog.ProjectChip;
    _current_chip_dict = _all_chip_dict.find(_current_chip);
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
    std::string name = from_wx(item->GetItemLabelText());
    auto path = _recent_mgr.get(name);
    std::error_code ec;
    if (!path || !std::filesystem::exists(*path, ec)) {
        show_error(this, Text(MSG_RECENT_PPR_DROP));
        return;
    }
    const ChipValue* doc = _all_chip_dict.find(name);
    if (!doc) {
        LOG_DEBUG("{} did not match any of chip", name);
        show_error(this, Text(MSG_FAIL_OPEN_PPR), name + " is not among the loaded chips");
        return;
    }
    _current_project_file = (_data_dir / (name + ".jst")).string();
    _current_chip = name;
    _current_chip_dict = doc;
    try {
        ProjectOpenUI(event.GetId() == MENU_PRJ_RECENT_ID_BASE);
    } catch (const std::exception& e) {
        LOG_DEBUG("{}", e.what());
        show_error(this, Text(MSG_FAIL_OPEN_PPR), e.what());
    }
}

void MainFrame::ProjectOpenUI(bool skip_recent_create) {
    SetTitle(GetTitle() + "(" + fill_in(Text(STR_CURR_OPEN_PRJ), to_wx(_current_chip)) + ")");

    if (!skip_recent_create) {
        _recent_mgr.open(_current_chip, _current_project_file);
        RebuildRecentMenu();
    }
    if (!_current_chip_dict) throw std::runtime_error(_current_chip + " has no chip description");
    const ChipValue& chip = *_current_chip_dict;
    if (auto problem = chip_open_problem(chip)) throw std::runtime_error(*problem);
    // A field that does not fit its register would make every write through
    // it a garbage word: such a description is refused before a page shows it.
    if (auto fault = iomux_field_fault(chip.at("iomux_register"))) throw std::runtime_error(*fault);
    _writer->set_chip(_current_chip);

    const ChipValue& empty_routes = ChipValue::empty_object();
    _signals = std::make_unique<SignalDS>(chip);
    _pins = std::make_unique<PinPanelDS>(chip, empty_routes, _signals.get());
    _pin_page->SetDataSource(_pins.get(), &chip.at("iomux_register"));

    _power = std::make_unique<PowerDS>(chip.at("power_domain"));
    _routes = std::make_unique<RoutePanelDS>(empty_routes, _signals.get(), _power.get());
    _iomux_page
        ->SetDataSource(_current_chip, &chip.at("ip"), &chip.at("gpio_op_data"), &chip.at("iomux_register"),
                        _routes.get());

    _gpio_page->SetDataSource(&chip.at("gpio_op_data"));
    _domain_page
        ->SetDataSource(&chip.at("power_domain"), &chip.at("gpio_op_data"));
}

void MainFrame::OnProjectClose(wxCommandEvent&) { ResetProjectState(); }

void MainFrame::ResetProjectState() {
    _current_project_file.clear();
    _current_chip.clear();
    _current_chip_dict = nullptr;
    _last_read.reset();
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
    // The pages no longer refer to the tables.
    _routes.reset();
    _power.reset();
    _pins.reset();
    _signals.reset();
}

}  // namespace lumaro
