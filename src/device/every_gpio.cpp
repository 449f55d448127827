/*
 * Reads GPIOs in batches by running the same port-reading code twice. A dry pass collects the
 * register addresses each GPIO asks for, one exchange fetches them, and a second pass decodes the
 * cells from the fetched words. read_every_gpio() builds blank starting cells and adapts its
 * progress callback, then leaves the work to read_gpio_batches().
 */
#include "device/every_gpio.h"

#include <unordered_set>

#include "device/batched_reads.h"

namespace lumaro {

std::string GpioReading::failure() const {
    for (const std::string& line : lines)
        if (gpio_line_failed(line)) return line;
    return {};
}

std::vector<std::string> gpio_members(const ChipValue& gpio_op_data) {
    std::vector<std::string> names;
    auto members = gpio_op_data.find("members");
    // Missing or non-array members give an empty list, not an error.
    if (members == gpio_op_data.end() || !members->is_array()) return names;
    for (const ChipValue& m : *members)
        if (m.is_string()) names.push_back(m.get<std::string>());
    return names;
}

std::vector<GpioReading> read_gpio_batches(Device& device, const ChipValue& gpio_op_data, const RegisterAccess& io,
                                           std::vector<GpioReading> start, const GpioBatchSink& each_batch,
                                           std::size_t batch_words) {
    std::vector<GpioReading> readings;
    readings.reserve(start.size());
    std::size_t next = 0;
    while (next < start.size()) {
        // Gather whole GPIOs until the batch is full; a GPIO's reads are
        // never split, so each reading comes from one exchange.
        std::vector<uint32_t> addresses;
        std::unordered_set<uint32_t> seen;  // GPIOs share their setting registers
        std::size_t end = next;
        // Size is checked before adding, so a batch may overshoot: at 511 of 512 words one more
        // whole GPIO still joins. `end == next` admits the first GPIO even when batch_words is 0,
        // so the outer loop always advances.
        while (end < start.size() && (end == next || addresses.size() < batch_words)) {
            RegisterAccess dry = io;
            // The dry pass writes into a copy, keeping the starting cells intact for the real
            // pass.
            GpioRowCells scratch = start[end].cells;
            const std::vector<uint32_t> own = addresses_read([&](const WordReader& read) {
                dry.read = read;
                read_gpio_port(gpio_op_data, start[end].gpio, dry, scratch);
            });
            for (uint32_t address : own)
                if (seen.insert(address).second) addresses.push_back(address);
            ++end;
        }
        const BatchedWords words(device, addresses);
        RegisterAccess batched = io;
        batched.read = words.reader();
        const std::size_t first = readings.size();
        for (; next < end; ++next) {
            // Moving out of start is fine here: the dry pass is done with this entry and no later
            // batch returns to it.
            GpioReading reading{std::move(start[next].gpio), std::move(start[next].cells), {}, {}};
            reading.lines = read_gpio_port(gpio_op_data, reading.gpio, batched, reading.cells, &reading.values);
            readings.push_back(std::move(reading));
        }
        // The sink also runs after the last batch, where its answer no longer matters.
        if (each_batch && !each_batch(std::span<const GpioReading>(readings).subspan(first), readings.size(), start.size()))
            break;
    }
    return readings;
}

std::vector<GpioReading> read_every_gpio(Device& device, const ChipValue& gpio_op_data, const RegisterAccess& io,
                                         const GpioProgress& progress, std::vector<std::string> gpios,
                                         std::size_t batch_words) {
    if (gpios.empty()) gpios = gpio_members(gpio_op_data);
    std::vector<GpioReading> start;
    start.reserve(gpios.size());
    for (std::string& gpio : gpios) start.push_back({std::move(gpio), {}, {}, {}});
    GpioBatchSink each_batch;
    // Capturing by reference holds because the sink is used only during the call below. Without
    // progress it stays empty and the batches run to the end.
    if (progress) each_batch = [&](std::span<const GpioReading>, std::size_t done, std::size_t total) {
        return progress(done, total);
    };
    return read_gpio_batches(device, gpio_op_data, io, std::move(start), each_batch, batch_words);
}

}  // namespace lumaro
