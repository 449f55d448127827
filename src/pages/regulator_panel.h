#pragma once
#include <filesystem>
#include <string>

#include "model/json.h"
#include "pages/form/regulator_panel_base.h"
#include "shell/ui_text.h"

namespace lumaro {

class Device;

// The IO domain page: the board's regulator tree and the IO power domains.
class RegulatorPanelEx : public RegulatorPanel, protected LanguageChoice {
public:
    RegulatorPanelEx(wxWindow* parent, const std::string& language, const std::filesystem::path& icon_dir);

    void SetDataSource(const Json* power_domain, const Json* gpio_op_data);
    void ResetForProjectClose();
    void SetDevice(Device* device);

private:
    void SetLanguage() {}
    void InitializeUI() {}

    std::filesystem::path _icon_dir;
    const Json* _power_domain = nullptr;
    const Json* _gpio_op_data = nullptr;
    Device* _device = nullptr;
};

}  // namespace lumaro
