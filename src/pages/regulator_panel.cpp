#include "pages/regulator_panel.h"

namespace lumaro {

RegulatorPanelEx::RegulatorPanelEx(wxWindow* parent, const std::string& language,
                                   const std::filesystem::path& icon_dir)
    : RegulatorPanel(parent), LanguageChoice(language), _icon_dir(icon_dir) {
    SetLanguage();
    InitializeUI();
}

void RegulatorPanelEx::SetDataSource(const Json* power_domain, const Json* gpio_op_data) {
    _power_domain = power_domain;
    _gpio_op_data = gpio_op_data;
}

void RegulatorPanelEx::ResetForProjectClose() { SetDataSource(nullptr, nullptr); }

void RegulatorPanelEx::SetDevice(Device* device) { _device = device; }

}  // namespace lumaro
