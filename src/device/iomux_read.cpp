#include "device/iomux_read.h"

#include <stdexcept>

#include <fmt/format.h>

#include "device/device.h"

namespace lumaro {

std::string iomux_reading_line(const std::string& name, uint32_t address) {
    return fmt::format("reading {} at 0x{:08X}", name, address);
}

std::string iomux_value_line(uint32_t value) { return fmt::format("value=0x{:08X}", value); }

uint32_t iomux_register_address(const std::string& name, const ChipValue& reg) {
    const ChipValue* address = reg.is_object() && reg.contains("address") ? &reg.at("address") : nullptr;
    // A negative or wider number must not be cut down to some other register.
    if (!address || !address->is_number_unsigned() || address->get<uint64_t>() > 0xFFFFFFFFull)
        throw std::invalid_argument("register " + name + " has no 32-bit address");
    return address->get<uint32_t>();
}

RegisterValues read_iomux_registers(Device& device, const ChipValue& iomux_register, const IomuxReadSink& sink) {
    RegisterValues result;
    const size_t total = iomux_register.size();
    size_t done = 0;
    for (const auto& [name, reg] : iomux_register.items()) {
        uint32_t address = iomux_register_address(name, reg);
        sink.line(iomux_reading_line(name, address));
        int64_t value = device.IoRead(address);
        if (value < 0) throw std::runtime_error("device not connected");
        sink.line(iomux_value_line(static_cast<uint32_t>(value)));
        result.set(name, static_cast<uint32_t>(value));
        if (sink.progress) sink.progress(++done, total);
    }
    return result;
}

}  // namespace lumaro
