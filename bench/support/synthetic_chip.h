/*
 * Builds a chip description in memory from nothing but a GPIO count and a name, so equal arguments
 * give equal documents. One pass over the GPIO index derives the names, offsets and addresses by
 * arithmetic. The parts refer to each other by text: a pin lists its functions, the ip maps lead
 * from a function to its pin, register and field, and gpio_op_data is keyed by the member name
 * those maps carry.
 */
#pragma once
// A made-up chip of any number of GPIOs with every table the GPIO commands
// read: a pin and a mux field per GPIO, four functions per pin, and each
// GPIO's pad, direction, level and input records (the drive strength split
// over two registers), about the shape of the big sample chips. Every table
// has an address range of its own, so no register serves two tables.
#include <string>

#include <fmt/format.h>

#include "model/json.h"

namespace lumaro::bench {

inline Json synthetic_gpio_chip(unsigned gpios, const std::string& name) {
    Json chip = {{"chip", name}, {"pin", Json::object()}, {"ip", Json::object()},
                 {"iomux_register", Json::object()}, {"power_domain", {{"vccio_key", Json::array()}, {"pmuio_key", Json::array()}}}};
    Json gpio_map = Json::object(), periph_map = Json::object();
    Json op = {{"members", Json::array()}};
    for (const char* t : {"set_gpio", "pull_gpio", "ddr_gpio", "dr_gpio", "input_gpio", "schmitt_gpio", "ds_gpio", "gpio_read"})
        op[t] = Json::object();
    for (unsigned i = 0; i < gpios; ++i) {
        // 32 GPIOs make a bank, 8 a group, and 4 share a mux register. GPIO 45 gives bank 1, group
        // 1 ('b'), pin 5: member gpio1b5, function gpio1_b5, register iomux_gpio1b_1, field offset
        // 4.
        const unsigned bank = i / 32, group = (i / 8) % 4, pin = i % 8;
        const std::string member = fmt::format("gpio{}{}{}", bank, char('a' + group), pin);
        const std::string function = fmt::format("gpio{}_{}{}", bank, char('a' + group), pin);
        const std::string reg = fmt::format("iomux_gpio{}{}_{}", bank, char('a' + group), pin / 4);
        const std::string field = member + "_sel";
        const unsigned offset = (pin % 4) * 4;
        const std::string pin_name = fmt::format("PIN{}", i);
        std::string functions = function;
        gpio_map[function] = {pin_name, member, "", fmt::format("{},4,0", offset), reg, field};
        for (unsigned f = 1; f < 4; ++f) {
            const std::string sig = fmt::format("ip{}_sig{}", f, i);
            periph_map[sig] = {pin_name, member, "", fmt::format("{},4,{}", offset, f), reg, field};
            functions += "/" + sig;
        }
        chip["pin"][pin_name] = {{"type", 0}, {"name", functions}};
        // Looking up a new register inserts it as null, which marks the first of its four GPIOs.
        // size() already counts that entry when the address is worked out, so the first register
        // lies at 0x10000004 and later ones follow in steps of 4.
        Json& r = chip["iomux_register"][reg];
        if (r.is_null())
            r = {{"address", 0x10000000u + 4 * static_cast<unsigned>(chip["iomux_register"].size())}, {"fields", Json::array()}};
        r["fields"].push_back(field);
        r[field] = {offset, 4};

        // One register per group of eight GPIOs and table.
        auto record = [&](unsigned base, unsigned off, unsigned len, std::initializer_list<const char*> names) {
            Json rec = {{"address", fmt::format("0x{:08X}", base + 4 * (i / 8))}, {"offset", off}, {"length", len}};
            // The upper 16 bits hold the field's write mask, the lower its value, counted from 0
            // in the order of names. With off 6 and len 2, pullup gives 0x00c00040. Masking v
            // keeps a count past the field's width out of neighbouring bits: the fifth name wraps
            // to 0.
            unsigned v = 0;
            for (const char* n : names)
                rec[n] = fmt::format("0x{:08x}", (((1u << len) - 1) << (16 + off)) | ((v++ & ((1u << len) - 1)) << off));
            return rec;
        };
        op["members"].push_back(member);
        // The value sets the field's mask bits and leaves the field itself 0, the mux value
        // gpio_map gives the GPIO function: 0x00f00000 at offset 4.
        op["set_gpio"][member] = {{"address", fmt::format("0x{:08X}", r["address"].get<unsigned>())},
                                  {"offset", offset}, {"length", 4},
                                  {"value", fmt::format("0x{:08x}", 0xFu << (16 + offset))}};
        op["pull_gpio"][member] = record(0x20000000, pin * 2, 2, {"normal", "pullup", "pulldown", "buskeeper"});
        op["ddr_gpio"][member] = record(0x30000000, pin, 1, {"input", "output"});
        op["dr_gpio"][member] = record(0x40000000, pin, 1, {"low", "high"});
        op["input_gpio"][member] = record(0x50000000, pin, 1, {"disable", "enable"});
        op["schmitt_gpio"][member] = record(0x60000000, pin, 1, {"noschmitt", "schmitt"});
        op["ds_gpio"][member] = Json::array({record(0x70000000, pin * 2, 2, {"l0", "l1", "l2", "l3", "l4", "l5"}),
                                             record(0x78000000, pin, 1, {"l0", "l1", "l2", "l3", "l4", "l5"})});
        op["gpio_read"][member] = {{"address", fmt::format("0x{:08X}", 0x80000000 + 4 * (i / 8))}, {"offset", pin}, {"length", 1}};
    }
    // Taking the signal lists from the finished maps keeps the two in agreement.
    auto signals = [](const Json& map) {
        Json names = Json::array();
        for (const auto& [signal, where] : map.items()) names.push_back(signal);
        return names;
    };
    chip["ip"]["gpio"] = {{"mode", Json::array()}, {"signal", signals(gpio_map)}, {"map", gpio_map}};
    chip["ip"]["periph"] = {{"mode", Json::array()}, {"signal", signals(periph_map)}, {"map", periph_map}};
    chip["gpio_op_data"] = op;
    return chip;
}

}  // namespace lumaro::bench
