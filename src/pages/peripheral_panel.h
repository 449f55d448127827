#pragma once
#include <string>

#include "model/json.h"
#include "model/register_values.h"
#include "pages/form/peripheral_panel_base.h"
#include "shell/ui_text.h"

namespace lumaro {

class Device;
class RoutePanelDS;

// The IOmux page: peripherals, modes and signals as a tree with check boxes.
class PeripheralPanelEx : public PeripheralPanel, protected LanguageChoice {
public:
    PeripheralPanelEx(wxWindow* parent, const std::string& language);

    void SetDataSource(const std::string& chip, const Json* ip, const Json* gpio_op_data, const Json* iomux_register,
                       RoutePanelDS* routes);
    void SetDataSource();
    void SetDevice(Device* device);
    void UpdateUI(const RegisterValues& values);

private:
    void SetLanguage() {}
    void InitializeUI() {}

    std::string _chip;
    const Json* _ip = nullptr;
    const Json* _gpio_op_data = nullptr;
    const Json* _iomux_register = nullptr;
    RoutePanelDS* _routes = nullptr;
    Device* _device = nullptr;
};

}  // namespace lumaro
