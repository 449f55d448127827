/*
 * Sweeps the GPIOs while remembering the progress callback's last answer, then sorts the readings
 * into snapshot entries and failed lines.
 */
#include "device/pad_snapshot.h"

namespace lumaro {

PadRead read_pad_settings(BoardSnapshot& snapshot, Device& device, const ChipValue& chip, const RegisterAccess& io,
                          const GpioProgress& progress, std::size_t batch_words) {
    PadRead result;
    // Set before the early return: without gpio_op_data the list is empty, not absent as after a
    // stop.
    snapshot.gpios.emplace();
    auto op = chip.find("gpio_op_data");
    if (op == chip.end()) return result;
    const std::vector<std::string> gpios = gpio_members(*op);
    bool went_on = true;
    const std::vector<GpioReading> readings =
        read_every_gpio(device, *op, io, [&](std::size_t done, std::size_t total) {
            went_on = !progress || progress(done, total);
            return went_on;
        }, {}, batch_words);
    // A stop requested once everything is read does not count: 5 readings of 5 are kept, 3 of 5
    // dropped.
    if (!went_on && readings.size() < gpios.size()) {
        result.stopped = true;
        snapshot.gpios.reset();
        return result;
    }
    for (const GpioReading& r : readings) {
        for (const std::string& line : r.lines)
            if (gpio_line_failed(line)) result.failures.push_back(line);
        snapshot.gpios->push_back(snapshot_gpio(r.gpio, r.cells, r.values));
    }
    return result;
}

}  // namespace lumaro
