#pragma once
// Everything the window does with a chip description when it opens one and
// when its signals are ticked: shared by the chip harness and the tests of
// spoiled descriptions.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "model/board_snapshot.h"
#include "model/chip_doc.h"
#include "model/chip_open.h"
#include "model/iomux_tree.h"
#include "model/ppr.h"
#include "model/ppr_iomux.h"
#include "model/register_values.h"

namespace lumaro::fuzz {

// Why the description cannot be opened, or nothing once every table, the
// IOMUX index and the IOmux tree were built and every signal was selected
// and cleared against a board whose IOMUX registers all read board_word.
inline std::optional<std::string> open_chip(const ChipValue& chip, uint32_t board_word) {
    if (auto problem = chip_open_problem(chip)) return problem;
    const ChipValue& iomux_register = chip.at("iomux_register");
    if (auto fault = iomux_field_fault(iomux_register)) return fault;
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
                continue;  // a mux value that is not a number: that signal cannot be ticked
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
    } catch (const std::exception& e) {
        // The window shows this as "Failed to open project" with the text.
        return std::string(e.what());
    }
    return std::nullopt;
}

}  // namespace lumaro::fuzz
