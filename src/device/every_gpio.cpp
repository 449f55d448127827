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
    if (members == gpio_op_data.end() || !members->is_array()) return names;
    for (const ChipValue& m : *members)
        if (m.is_string()) names.push_back(m.get<std::string>());
    return names;
}

std::vector<GpioReading> read_every_gpio(Device& device, const ChipValue& gpio_op_data, const RegisterAccess& io,
                                         const GpioProgress& progress, std::vector<std::string> gpios,
                                         std::size_t batch_words) {
    if (gpios.empty()) gpios = gpio_members(gpio_op_data);
    std::vector<GpioReading> readings;
    readings.reserve(gpios.size());
    std::size_t next = 0;
    while (next < gpios.size()) {
        // Gather whole GPIOs until the batch is full; a GPIO's reads are
        // never split, so each reading comes from one exchange.
        std::vector<uint32_t> addresses;
        std::unordered_set<uint32_t> seen;  // GPIOs share their setting registers
        std::size_t end = next;
        while (end < gpios.size() && (end == next || addresses.size() < batch_words)) {
            RegisterAccess dry = io;
            GpioRowCells scratch;
            const std::vector<uint32_t> own = addresses_read([&](const WordReader& read) {
                dry.read = read;
                read_gpio_port(gpio_op_data, gpios[end], dry, scratch);
            });
            for (uint32_t address : own)
                if (seen.insert(address).second) addresses.push_back(address);
            ++end;
        }
        const BatchedWords words(device, addresses);
        RegisterAccess batched = io;
        batched.read = words.reader();
        for (; next < end; ++next) {
            GpioReading reading{gpios[next], {}, {}};
            reading.lines = read_gpio_port(gpio_op_data, reading.gpio, batched, reading.cells);
            readings.push_back(std::move(reading));
        }
        if (progress && !progress(readings.size(), gpios.size())) break;
    }
    return readings;
}

}  // namespace lumaro
