#include "pages/peripheral_panel.h"

namespace lumaro {

PeripheralPanelEx::PeripheralPanelEx(wxWindow* parent, const std::string& language)
    : PeripheralPanel(parent), LanguageChoice(language) {
    SetLanguage();
    InitializeUI();
}

void PeripheralPanelEx::SetDataSource(const std::string& chip, const Json* ip, const Json* gpio_op_data,
                                      const Json* iomux_register, RoutePanelDS* routes) {
    _chip = chip;
    _ip = ip;
    _gpio_op_data = gpio_op_data;
    _iomux_register = iomux_register;
    _routes = routes;
}

void PeripheralPanelEx::SetDataSource() { SetDataSource(std::string(), nullptr, nullptr, nullptr, nullptr); }

void PeripheralPanelEx::SetDevice(Device* device) { _device = device; }

void PeripheralPanelEx::UpdateUI(const RegisterValues&) {}

}  // namespace lumaro
