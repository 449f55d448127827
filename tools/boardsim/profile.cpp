/*
 * Reads a JSON board profile into a Profile whose member initialisers serve as the defaults. Each
 * key is optional: the small readers overwrite a field only when its key is present, and nested
 * lists are built by one reader per element. Some fields are derived from others before their own
 * key is read, so the order of the reads in load_profile matters. Failures while parsing or
 * converting come out as one exception type that names the file.
 */
#include "profile.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "model/hex.h"
#include "model/json.h"

namespace boardsim {

using lumaro::Json;

namespace {

// Addresses and values may be written as "0x..." text or as JSON numbers.
uint32_t number(const Json& value) {
    // A negative or fractional number is not unsigned, so it falls through to the string
    // conversion, which throws.
    if (value.is_number_unsigned()) return value.get<uint32_t>();
    return lumaro::parse_auto_base(value.get<std::string>());
}

// Leaves target alone when the key is missing, which is how defaults survive. A key with a value
// of the wrong type throws instead of falling back.
template <typename T>
void take(const Json& object, const char* key, T& target) {
    if (object.contains(key)) target = object.at(key).get<T>();
}

Consumer read_consumer(const Json& j) {
    Consumer c;
    take(j, "name", c.name);
    take(j, "use", c.use);
    take(j, "current_ma", c.current_ma);
    take(j, "load", c.load);
    take(j, "min_mv", c.min_mv);
    take(j, "max_mv", c.max_mv);
    return c;
}

// Calls itself for "children", so the supply tree may be nested to any depth; a regulator without
// that key ends the branch.
Regulator read_regulator(const Json& j) {
    Regulator r;
    take(j, "name", r.name);
    take(j, "use", r.use);
    take(j, "open", r.open);
    take(j, "bypass", r.bypass);
    take(j, "opmode", r.opmode);
    take(j, "voltage_mv", r.voltage_mv);
    take(j, "current_ma", r.current_ma);
    take(j, "min_mv", r.min_mv);
    take(j, "max_mv", r.max_mv);
    for (const auto& c : j.value("consumers", Json::array())) r.consumers.push_back(read_consumer(c));
    for (const auto& c : j.value("children", Json::array())) r.children.push_back(read_regulator(c));
    return r;
}

// The pin name is stored as written. A malformed one is not noticed here but throws later, when
// pinmux_pins turns it into a number.
PinClaim read_pin_claim(const Json& j) {
    PinClaim c;
    take(j, "pin", c.pin);
    take(j, "owner", c.owner);
    take(j, "gpio_owner", c.gpio_owner);
    take(j, "function", c.function);
    take(j, "group", c.group);
    take(j, "hog", c.hog);
    return c;
}

}  // namespace

Profile load_profile(const std::filesystem::path& file) {
    Profile p;
    // Set before the early return, so a profile made only of defaults still knows its directory.
    p.dir = file.parent_path();
    std::ifstream in(file);
    if (!in) return p;
    try {
        Json j = Json::parse(in);
        take(j, "chip", p.chip);
        // An explicit null counts as a missing key and leaves the strings unset, whereas an empty
        // array gives a list that is present but empty.
        if (j.contains("compatible") && !j.at("compatible").is_null())
            p.compatible = j.at("compatible").get<std::vector<std::string>>();
        // A given list replaces the built-in board rather than adding to it, so an empty array
        // means no boards at all.
        if (j.contains("boards")) {
            p.boards.clear();
            for (const auto& b : j.at("boards")) {
                AttachedBoard board;
                take(b, "serial", board.serial);
                take(b, "state", board.state);
                p.boards.push_back(board);
            }
        }
        take(j, "root", p.root);
        take(j, "has_io", p.has_io);
        take(j, "terminal", p.terminal);
        // An old board has both: no shell protocol and a terminal for the interactive shell.
        p.shell_v2 = !p.terminal;
        take(j, "shell_v2", p.shell_v2);
        // Each of the two keys implies the other: "terminal": true alone gives shell_v2 false, and
        // "shell_v2": false alone gives terminal true. When both are written, both are kept as
        // given.
        if (!j.contains("terminal")) p.terminal = !p.shell_v2;
        // Derived from root, so this has to follow the reading of "root" and come before an
        // explicit "adbd_root" overrides it.
        p.adbd_root = p.root ? "already" : "production";
        take(j, "adbd_root", p.adbd_root);
        take(j, "mem_access", p.mem_access);
        take(j, "prompt_prefix", p.prompt_prefix);
        take(j, "summary_format", p.summary_format);
        take(j, "old_client", p.old_client);
        take(j, "ocd_port", p.ocd_port);
        take(j, "ocd_listen_delay_ms", p.ocd_listen_delay_ms);
        take(j, "halt", p.halt);
        // Held in a named variable because items() only refers to the object; a temporary from
        // value() could be gone before the loop runs.
        const Json registers = j.value("registers", Json::object());
        for (const auto& [address, value] : registers.items())
            p.registers[lumaro::parse_auto_base(address)] = number(value);
        for (const auto& a : j.value("mask_registers", Json::array())) p.mask_registers.insert(number(a));
        for (const auto& a : j.value("read_only", Json::array())) p.read_only.insert(number(a));
        const Json read_only_bits = j.value("read_only_bits", Json::object());
        for (const auto& [a, bits] : read_only_bits.items()) p.read_only_bits[lumaro::parse_auto_base(a)] = number(bits);
        for (const auto& r : j.value("regulators", Json::array())) p.regulators.push_back(read_regulator(r));
        // The key's presence alone creates the controller, even with an empty array. Without it
        // the other pin controller keys are ignored and p.pinctrl stays unset.
        if (j.contains("pin_claims")) {
            Pinctrl pinctrl;
            take(j, "pinctrl_controller", pinctrl.controller);
            take(j, "pinctrl_strict", pinctrl.strict);
            for (const auto& c : j.at("pin_claims")) pinctrl.claims.push_back(read_pin_claim(c));
            if (j.contains("pinmux_pins_text")) pinctrl.text = j.at("pinmux_pins_text").get<std::string>();
            for (const auto& c : j.value("pinctrl_failing", Json::array())) {
                FailingPinctrl failing;
                take(c, "controller", failing.controller);
                take(c, "error", failing.error);
                pinctrl.failing.push_back(failing);
            }
            p.pinctrl = std::move(pinctrl);
        }
        // Without this key every fault keeps its initial value, which leaves it switched off.
        if (j.contains("faults")) {
            const Json& f = j.at("faults");
            take(f, "late_reply_ms", p.faults.late_reply_ms);
            take(f, "no_address_line", p.faults.no_address_line);
            take(f, "ignore_exit", p.faults.ignore_exit);
            take(f, "die_after_commands", p.faults.die_after_commands);
            take(f, "silent_after_commands", p.faults.silent_after_commands);
            take(f, "memory_error", p.faults.memory_error);
            take(f, "write_error", p.faults.write_error);
            take(f, "write_error_delay_ms", p.faults.write_error_delay_ms);
            take(f, "summary_stall_ms", p.faults.summary_stall_ms);
            take(f, "summary_chunk_bytes", p.faults.summary_chunk_bytes);
            take(f, "summary_chunk_gap_ms", p.faults.summary_chunk_gap_ms);
            take(f, "prompt_on_reply_line", p.faults.prompt_on_reply_line);
            take(f, "drop_after_commands", p.faults.drop_after_commands);
            take(f, "compatible_delay_ms", p.faults.compatible_delay_ms);
            take(f, "write_delay_ms", p.faults.write_delay_ms);
            take(f, "drop_after_write", p.faults.drop_after_write);
            take(f, "short_io_rows", p.faults.short_io_rows);
            take(f, "summary_extra_rows", p.faults.summary_extra_rows);
            for (const auto& a : f.value("unmapped", Json::array())) p.faults.unmapped.insert(number(a));
        }
    } catch (const std::exception& e) {
        // Syntax errors, wrong types and bad numbers all end here, so callers need to catch only
        // std::runtime_error and the message starts with the file's path.
        throw std::runtime_error(file.string() + ": " + e.what());
    }
    return p;
}

}  // namespace boardsim
