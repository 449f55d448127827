// A chip description as the window opens it: the opening checks, the signal,
// pin, power and route tables, the IOMUX index and the IOmux tree, then every
// signal selected and cleared against a board reading taken from the input.
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "model/board_snapshot.h"
#include "model/chip_doc.h"
#include "model/chip_open.h"
#include "model/iomux_tree.h"
#include "model/ppr.h"
#include "model/ppr_iomux.h"
#include "model/register_values.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumaro;
    fuzz::Input in(data, size);
    const uint32_t board_word = in.word();
    const std::optional<ChipDoc> doc = ChipDoc::parse(in.rest());
    if (!doc) return 0;
    const ChipValue& chip = *doc;
    if (chip_open_problem(chip)) return 0;
    const ChipValue& iomux_register = chip.at("iomux_register");
    if (iomux_field_fault(iomux_register)) return 0;
    try {
        SignalDS signals(chip);
        PinPanelDS pins(chip, ChipValue::empty_object(), &signals);
        PowerDS power(chip.at("power_domain"));
        RoutePanelDS routes(ChipValue::empty_object(), &signals, &power);
        const IomuxIndex iomux(iomux_register);

        RegisterValues values;
        for (const IomuxRegister& reg : iomux.registers()) values.set(reg.name, board_word);
        (void)pin_functions(pins, iomux, values);
        (void)peripheral_tree(chip.at("ip"), routes);
        for (size_t row = 0; row < signals.size(); ++row) {
            const std::string& signal = signals.name(row);
            std::optional<MuxSelection> selection;
            try {
                selection = signals.get_fun_reg_field_value(signal);
            } catch (const std::invalid_argument&) {
                continue;  // a mux value that is not a number
            }
            if (!selection) continue;
            (void)iomux.select_writes(*selection);
            (void)iomux.clear_write(selection->reg, selection->field);
            (void)iomux.field_value(selection->reg, selection->field, values);
            routes.set_property(signal);
        }
        (void)peripheral_tree(chip.at("ip"), routes);
        pins.set_filter_text("gpio1");
        (void)pins.view();
    } catch (const std::exception&) {
        // A description the tables cannot use is refused with an exception;
        // the window shows it as "Failed to open project".
    }
    return 0;
}
