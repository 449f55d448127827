#include "device/iomux_read.h"

#include <algorithm>
#include <span>
#include <stdexcept>
#include <vector>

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
    struct Entry {
        std::string name;
        uint32_t address;
    };
    std::vector<Entry> entries;
    std::vector<uint32_t> addresses;
    for (const auto& [name, reg] : iomux_register.items()) {
        entries.push_back({name, iomux_register_address(name, reg)});
        addresses.push_back(entries.back().address);
    }
    RegisterValues result;
    size_t done = 0;
    const size_t piece = sink.stop ? kIomuxStopPiece : std::max<size_t>(addresses.size(), 1);
    try {
        // Each piece's reads go out at once; the lines follow the replies as they come.
        // An empty table still asks the device once: a board that is not
        // connected says so.
        for (size_t first = 0; first == 0 || first < addresses.size(); first += piece) {
            if (sink.stop && sink.stop()) throw IomuxReadStopped();
            const std::span<const uint32_t> part(addresses.data() + first, std::min(piece, addresses.size() - first));
            device.IoReadEach(part, [&](size_t j, uint32_t value) {
                const size_t i = first + j;
                sink.line(iomux_reading_line(entries[i].name, entries[i].address));
                sink.line(iomux_value_line(value));
                result.set(entries[i].name, value);
                done = i + 1;
                if (sink.progress) sink.progress(done, entries.size());
            });
        }
    } catch (const IomuxReadStopped&) {
        throw;
    } catch (...) {
        // The register the reading stopped at is named, as it was being read.
        if (done < entries.size()) sink.line(iomux_reading_line(entries[done].name, entries[done].address));
        throw;
    }
    return result;
}

}  // namespace lumaro
