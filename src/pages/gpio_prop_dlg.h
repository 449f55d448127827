#pragma once
#include <string>

#include "model/gpio_port.h"
#include "ui/form/gpio_prop_dlg_base.h"
#include "ui/ui_text.h"

namespace lumaro {

// Chooses new settings for one GPIO. Touches neither the board nor the chip
// description: it takes plain lists of names and hands back the chosen ones.
class GpioPropDlgEx : public GpioPropDlg, protected LanguageChoice {
public:
    // lists and initial: per property, in the order pull, drive strength,
    // Schmitt, direction, output level, voltage. An initial text selects the
    // entry equal to it, ignoring case.
    // vsel_reach: what the voltage select sets ("the whole vccio1 domain
    // (...)"), shown under it; empty shows nothing.
    GpioPropDlgEx(wxWindow* parent, const std::string& language, const std::string& gpio,
                  const GpioPropertyLists& lists, const GpioProperties& initial, const std::string& vsel_reach = {});

    // The chosen names once the dialog ended with OK; empty for a drop-down
    // without selection.
    std::string PropertyPull;
    std::string PropertyDS;
    std::string PropertySMT;
    std::string PropertyDDR;
    std::string PropertyDR;
    std::string PropertyVSel;
    GpioProperties Properties() const;

    wxChoice* Choice(GpioProperty property) const;
    // Takes the six selections into the results (what Apply does before it
    // ends the dialog).
    void TakeResults();
    void OnApplyClick(wxCommandEvent& event) override;

private:
    void SetLanguage();
    void InitializeUI(const GpioPropertyLists& lists, const GpioProperties& initial);

    std::string _gpio;
    GpioPropertyLists _lists;
};

}  // namespace lumaro
