#include "model/chip_open.h"

#include <cstdint>

#include <fmt/format.h>

namespace lumaro {

std::optional<std::string> chip_open_problem(const ChipValue& chip) {
    if (!chip.is_object()) return "the chip description is not an object";
    for (const char* name : {"ip", "iomux_register", "power_domain", "gpio_op_data"})
        if (!chip.contains(name)) return fmt::format("the chip description has no {}", name);

    const ChipValue& gpio = chip.at("gpio_op_data");
    if (!gpio.is_object()) return std::string("gpio_op_data is not an object");
    auto members = gpio.find("members");
    if (members == gpio.end() || !members->is_array()) return std::string("gpio_op_data.members is not an array");

    const ChipValue& iomux = chip.at("iomux_register");
    if (!iomux.is_object()) return std::string("iomux_register is not an object");
    for (const auto& [name, record] : iomux.items()) {
        if (!record.is_object()) continue;  // left out by the tables, as a broken entry
        auto address = record.find("address");
        if (address == record.end()) continue;
        // A negative or wider number would reach the board cut to 32 bits.
        const bool fits = address->is_number_unsigned() ? address->get<uint64_t>() <= UINT32_MAX
                          : address->is_number_integer() ? address->get<int64_t>() >= 0 &&
                                                               address->get<int64_t>() <= INT64_C(0xFFFFFFFF)
                                                         : false;
        if (!fits) return fmt::format("iomux_register.{}.address {} is not a 32-bit address", std::string(name), address->dump());
    }
    return std::nullopt;
}

}  // namespace lumaro
