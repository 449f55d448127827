/*
 * Reshapes the shared GPIO sweep's readings into pad readings, and judges from their stored lines
 * alone whether some GPIO went unanswered.
 */
#include "device/pad_read.h"

#include "device/board_access.h"

namespace lumaro {

std::vector<PadReading> read_every_pad(Device& device, const ChipValue& gpio_op_data, const GpioProgress& progress) {
    const RegisterAccess io = board_register_access(&device, nullptr, "export");
    std::vector<PadReading> pads;
    for (GpioReading& r : read_every_gpio(device, gpio_op_data, io, progress))
        pads.push_back({std::move(r.gpio), std::move(r.cells), std::move(r.lines)});
    return pads;
}

std::string unanswered_pad(const std::vector<PadReading>& pads) {
    for (const PadReading& pad : pads) {
        bool answered = false;
        // One step read is enough, so the scan ends there.
        for (int column = 0; column < GPIO_GRID_COL_COUNT && !answered; ++column)
            answered = gpio_read_step(pad.lines, pad.gpio, static_cast<GpioGridCol>(column)) == GpioStep::read;
        if (answered) continue;
        // A pad with no step read but no failed line either is passed over.
        for (const std::string& line : pad.lines)
            if (gpio_line_failed(line)) return line;
    }
    return {};
}

}  // namespace lumaro
