#pragma once
// Everything the window does with a chip description when it opens one and
// when its signals are ticked: shared by the chip harness and the tests of
// spoiled descriptions.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "model/iomux_tree.h"
#include "model/open_chip.h"
#include "model/pin_finder.h"
#include "model/register_values.h"

namespace lumaro::fuzz {

// Why the description cannot be opened, or nothing once the chip was opened
// (every table, the IOMUX index) and the IOmux tree was built and every
// signal was selected and cleared against a board whose IOMUX registers all
// read board_word.
inline std::optional<std::string> open_chip(const ChipValue& description, uint32_t board_word) {
    try {
        OpenChip chip(description);
        const IomuxIndex& iomux = chip.iomux();
        RegisterValues values;
        for (const IomuxRegister& reg : iomux.registers()) values.set(reg.name, board_word);
        (void)pin_functions(chip.pins(), iomux, values);
        (void)peripheral_tree(chip.ip(), chip.routes());
        const SignalDS& signals = chip.signals();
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
            chip.routes().set_property(signal);
        }
        (void)peripheral_tree(chip.ip(), chip.routes());
        chip.pins().set_filter_text("gpio1");
        (void)chip.pins().view();
        // Find Pin and `lumaro-cli pins`: every pin, then a search of every name.
        const PinFinder finder(chip.pins());
        (void)finder.find("");
        (void)finder.find("a1|gpio|_m0");
    } catch (const std::exception& e) {
        // The window shows this as "Failed to open project" with the text.
        return std::string(e.what());
    }
    return std::nullopt;
}

}  // namespace lumaro::fuzz
