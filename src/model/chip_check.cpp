/*
 * Checks a parsed chip description and returns one "path: problem" text for each fault it finds,
 * or an empty list. Checker::run() works in passes that build on each other: pins, registers and
 * GPIO members are indexed first, the signal entries of each ip are checked against them and
 * indexed in turn, and the pin functions, GPIO tables and mode selection are then checked against
 * the signals. Parts that cannot be read are mostly remembered by name or by a flag, which keeps
 * one mistake from being reported again wherever it is used.
 */
#include "model/chip_check.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "model/ascii.h"
#include "model/chip_open.h"
#include "model/gpio_names.h"
#include "model/hex.h"
#include "model/setting_record.h"

namespace lumaro {

namespace {

constexpr const char* kNeededToOpen = "missing (needed to open the chip)";

// The eight per-GPIO tables that the GPIO page, the IOmux item commands and
// the workbook read; the two voltage tables are optional.
constexpr const char* kGpioTables[] = {"set_gpio", "pull_gpio", "ds_gpio", "schmitt_gpio",
                                       "ddr_gpio", "dr_gpio", "input_gpio", "gpio_read"};

// An empty parent gives the bare key, so "pin" stays "pin", while "ip" and "UART" give "ip.UART".
// Dots inside a key are not escaped: the path is text for a reader and is not split again.
std::string join_path(const std::string& parent, std::string_view key) {
    if (parent.empty()) return std::string(key);
    std::string out = parent;
    out += '.';
    out += key;
    return out;
}

std::string index_path(const std::string& parent, size_t i) { return fmt::format("{}[{}]", parent, i); }

std::string q(std::string_view s) { return fmt::format("\"{}\"", s); }

// Empty parts are kept: "a//b" gives "a", "" and "b", and an empty text gives one empty string.
// The result therefore has at least one element, which check_signal() relies on when it calls
// back().
std::vector<std::string> split(std::string_view text, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t pos = text.find(sep, start);
        out.emplace_back(text.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
        if (pos == std::string_view::npos) break;
        start = pos + 1;
    }
    return out;
}

bool is_integer(const ChipValue& j) { return j.is_number_integer(); }

// Whether [offset, width] lies within the low `bits` bits, each checked on its
// own: a sum of two numbers from the file can overflow.
bool within_bits(int64_t offset, int64_t width, int64_t bits) {
    // With bits at 16, [12, 4] passes because 4 <= 16 - 12, and [13, 4] fails because only 3 bits
    // are left. The offset is tested first, so the subtraction stays between 1 and bits.
    return offset >= 0 && offset < bits && width >= 1 && width <= bits - offset;
}

// Exactly two characters, so "M0" to "M9" pass and "M10" does not. check_mode_register() reads the
// digit at index 1 without a test of its own and depends on this form. The cast keeps a negative
// char away from isdigit(), which is undefined for it.
bool is_mode_name(std::string_view s) {
    return s.size() == 2 && s[0] == 'M' && std::isdigit(static_cast<unsigned char>(s[1]));
}

// The limit of nine digits keeps the value at 999999999 or less, so the std::stoul() and
// std::stol() calls on accepted text cannot go out of range. Leading zeros are accepted.
bool is_decimal(std::string_view s) {
    return !s.empty() && s.size() <= 9 &&
           std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// Null means that the member is absent, which lets callers word a missing member and one of the
// wrong type differently. The pointer leads into the document and lives no longer than it.
const ChipValue* member(const ChipValue& obj, const char* key) {
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

// The part between the first and the last "_" of a signal name.
std::string signal_tag(std::string_view signal) {
    // For "UART2_TX_M0" the underscores are at 5 and 8, and substr(6, 2) gives "TX". A tag may
    // itself hold underscores. With no underscore, a single one or two side by side the result is
    // empty, which check_tag_lists() takes as a badly named signal.
    size_t first = signal.find('_');
    size_t last = signal.rfind('_');
    if (first == std::string_view::npos || first == last) return {};
    return std::string(signal.substr(first + 1, last - first - 1));
}

struct Field {
    int64_t offset = 0;
    int64_t width = 0;
    bool ok = false;     // a sound [offset, width]; otherwise only its name is known
};

// address_ok and the ok of each field are separate, so a bad address does not stop the field
// checks, and one bad field leaves its neighbours usable. Code that compares numbers must look at
// the matching flag first, since an unread number stands at 0.
struct Register {
    uint32_t address = 0;
    bool address_ok = false;
    std::unordered_map<std::string, Field> fields;
};

// The entry points into the document, and is stored only after check_signal() has found an array
// of six strings, so later passes index it without testing. The mux value means something only
// when mux_ok is set.
struct Signal {
    std::string ip;
    const ChipValue* entry = nullptr;
    uint32_t mux = 0;
    bool mux_ok = false;
};

// A type of -1 marks one that is missing or no integer. It is neither 0 nor 4, so such a pin is
// left out of the function checks after its own problem has been reported.
struct Pin {
    int64_t type = -1;
    std::vector<std::string> functions;
};

// Meant for a single run: the indexes fill up as the passes go and the list of problems is moved
// out at the end. The document is held by reference and must outlive the object.
class Checker {
public:
    explicit Checker(const ChipValue& doc) : _doc(doc) {}

    std::vector<std::string> run() {
        if (!_doc.is_object()) {
            bad("(document)", "must be a JSON object");
            return std::move(_out);
        }
        check_chip();
        // All six parts are fetched before any is examined, so missing ones are reported together
        // near the top. Each null pointer then switches off the passes that read that part.
        const ChipValue* pin = required_object("pin", kNeededToOpen);
        const ChipValue* ip = required_object("ip", kNeededToOpen);
        const ChipValue* iomux = required_object("iomux_register", kNeededToOpen);
        const ChipValue* op = required_object("gpio_op_data", kNeededToOpen);
        const ChipValue* power = required_object("power_domain", kNeededToOpen);
        const ChipValue* mode_sel = required_object("ip_mode_sel", "missing (needed by Check Device IOmux)");

        // The order matters. check_ips() looks names up in the pins, registers and members and
        // fills _signals, which check_pin_functions() and check_gpio_tables() read. Run before the
        // indexes exist, it would skip its lookups without a word; run after the GPIO tables, it
        // would leave every well-formed member there reported as having no function.
        if (pin) index_pins(*pin);
        if (iomux) check_registers(*iomux);
        if (op) check_members(*op);
        if (ip) check_ips(*ip);
        if (pin) check_pin_functions();
        if (op) check_gpio_tables(*op);
        if (power) check_power_domain(*power, op);
        if (mode_sel && ip) check_mode_sel(*mode_sel, *ip);
        // A name with a line break in it would be refused at opening, and
        // would break the one-problem-a-line output of the checks above.
        for (std::string& problem : _out)
            if (has_control_char(problem)) problem = escape_controls(problem);
        for (std::string& problem : control_character_problems(_doc)) _out.push_back(std::move(problem));
        return std::move(_out);
    }

private:
    // Only records the problem; the caller decides whether to go on, skip the item or leave the
    // pass. The list keeps the order in which problems are found.
    void bad(const std::string& path, std::string_view what) { _out.push_back(fmt::format("{}: {}", path, what)); }

    void check_chip() {
        const ChipValue* chip = member(_doc, "chip");
        if (!chip) bad("chip", "missing (needed to load the file)");
        else if (!chip->is_string()) bad("chip", "must be a string");
        else if (chip->get<std::string>().empty()) bad("chip", "must not be empty");
    }

    // A null result comes with a recorded problem, so callers can skip the part without reporting
    // it again. The text for a missing member is passed in because ip_mode_sel is needed by a
    // check and not for opening the chip.
    const ChipValue* required_object(const char* key, const char* missing_text) {
        const ChipValue* j = member(_doc, key);
        if (!j) {
            bad(key, missing_text);
            return nullptr;
        }
        if (!j->is_object()) {
            bad(key, "must be an object");
            return nullptr;
        }
        return j;
    }

    // A member that must be an array of strings; nothing (and a problem) otherwise.
    const ChipValue* string_array(const ChipValue& obj, const char* key, const std::string& path, bool required) {
        const ChipValue* j = member(obj, key);
        std::string p = join_path(path, key);
        if (!j) {
            if (required) bad(p, "missing");
            return nullptr;
        }
        if (!j->is_array()) {
            bad(p, "must be an array of strings");
            return nullptr;
        }
        // Each wrong element is reported, yet a single one makes the whole array unusable: ["a",
        // 3, 4] gives problems for [1] and [2] and a null result. Callers can therefore read each
        // element of a returned array as a string without testing it.
        bool ok = true;
        for (size_t i = 0; i < j->size(); ++i) {
            if (!(*j)[i].is_string()) {
                bad(index_path(p, i), "must be a string");
                ok = false;
            }
        }
        return ok ? j : nullptr;
    }

    // ----- pin --------------------------------------------------------------
    void index_pins(const ChipValue& pins) {
        for (const auto& [name, rec] : pins.items()) {
            std::string p = join_path("pin", name);
            if (!rec.is_object()) {
                bad(p, "must be an object");
                continue;
            }
            Pin pin;
            const ChipValue* type = member(rec, "type");
            if (!type) {
                bad(join_path(p, "type"), "missing");
            } else if (!is_integer(*type)) {
                bad(join_path(p, "type"), "must be an integer");
            } else {
                pin.type = type->get<int64_t>();
            }
            // Only these two types carry a function list in their name. For the others the list
            // stays empty and check_pin_functions() passes them by, and check_signal() does not
            // expect them to list a signal.
            if (pin.type == 0 || pin.type == 4) {
                const ChipValue* text = member(rec, "name");
                if (!text) {
                    bad(join_path(p, "name"), "missing (needed for pins of type 0 and 4)");
                } else if (!text->is_string()) {
                    bad(join_path(p, "name"), "must be a string");
                } else if (!text->get<std::string>().empty()) {
                    // Reached only for a non-empty text. Splitting an empty one would give a
                    // single empty part, and the pin would be reported for an empty function name
                    // instead of simply having no functions.
                    pin.functions = split(text->get<std::string>(), '/');
                }
            }
            // A pin with a bad type or name is entered all the same, so signals that refer to it
            // are not reported as naming an unknown pin. Only a record that is no object stays
            // out. _pin_order keeps the order of the walk, which the hash map would lose.
            _pins.emplace(name, std::move(pin));
            _pin_order.push_back(name);
        }
        _have_pins = true;
    }

    // The pin's GPIO member name as the pin table derives it: the first known
    // function that contains "gpio", without its "_".
    std::string pin_gpio(const Pin& pin) const {
        for (const auto& fn : pin.functions) {
            // Reads _signals, so check_ips() must have run. A function whose entry is broken or
            // has no mux field is not in there and cannot give the pin its GPIO; when no function
            // qualifies, the result is empty.
            if (!_signals.count(fn)) continue;
            if (ascii_lower(fn).find("gpio") != std::string::npos) return gpio_member_name(fn);
        }
        return {};
    }

    void check_pin_functions() {
        for (const auto& name : _pin_order) {
            const Pin& pin = _pins.at(name);
            if (pin.type != 0 && pin.type != 4) continue;
            std::string p = join_path(join_path("pin", name), "name");
            std::string gpio = pin_gpio(pin);
            std::map<uint32_t, std::string> by_mux;
            std::unordered_set<std::string> seen;
            for (const auto& fn : pin.functions) {
                if (fn.empty()) {
                    bad(p, "holds an empty function name");
                    continue;
                }
                // A repeated function is reported once as a repeat and then skipped; going on
                // would also report it for sharing a mux value with itself.
                if (!seen.insert(fn).second) {
                    bad(p, fmt::format("lists function {} twice", q(fn)));
                    continue;
                }
                auto sig = _signals.find(fn);
                if (sig == _signals.end()) {
                    // check_signal() has already reported the malformed entry of this signal, so
                    // nothing is added here. The fieldless case below gets its own text because
                    // the signal does exist and only lacks a mux field.
                    if (_broken.count(fn)) continue;
                    if (_fieldless.count(fn)) {
                        bad(p, fmt::format("function {} has no mux field, so the pin cannot carry it", q(fn)));
                    } else {
                        bad(p, fmt::format("function {} is not a signal of any ip", q(fn)));
                    }
                    continue;
                }
                // Element 0 of a signal entry is its pin and element 1 its GPIO. When the entry
                // names another pin, the remaining comparisons are skipped, since they would set
                // this pin against an entry that belongs elsewhere.
                const std::string& carrier = (*sig->second.entry)[0].get<std::string>();
                if (carrier != name) {
                    bad(p, fmt::format("function {} belongs to pin {} in ip.{}.map", q(fn), q(carrier),
                                       sig->second.ip));
                    continue;
                }
                // The IOmux page reads pull and drive strength through the
                // entry's GPIO, the Pin page through the pin's: they must agree.
                const std::string& entry_gpio = (*sig->second.entry)[1].get<std::string>();
                // Two empty names agree, so a pin without a GPIO function passes as long as its
                // entries name no GPIO either. The problem is filed under the signal's entry and
                // not under the pin.
                if (entry_gpio != gpio)
                    bad(fmt::format("ip.{}.map.{}", sig->second.ip, fn),
                        fmt::format("gpio {} differs from the GPIO {} of pin {}", q(entry_gpio), q(gpio),
                                    q(name)));
                // An unreadable mux value stands at 0 and would seem to collide with the function
                // that really uses 0.
                if (!sig->second.mux_ok) continue;
                // emplace() leaves the first function of a mux value in place and hands it back,
                // so the problem can name both. With three functions on value 2, the second and
                // the third are each reported against the first.
                auto [it, fresh] = by_mux.emplace(sig->second.mux, fn);
                if (!fresh)
                    bad(p, fmt::format("functions {} and {} share mux value {}", q(it->second), q(fn),
                                       sig->second.mux));
            }
        }
    }

    // ----- iomux_register ---------------------------------------------------
    void check_registers(const ChipValue& regs) {
        for (const auto& [name, rec] : regs.items()) {
            std::string p = join_path("iomux_register", name);
            if (!rec.is_object()) {
                bad(p, "must be an object");
                continue;
            }
            Register reg;
            // The range test reads the number in the form in which it is stored: a large unsigned
            // value could turn negative in a signed read, and a negative one could turn large in
            // an unsigned read. 0xffffffff passes, while 0x100000000 and -1 are refused.
            const ChipValue* address = member(rec, "address");
            if (!address) {
                bad(join_path(p, "address"), "missing");
            } else if (!is_integer(*address) || (address->is_number_unsigned() ? address->get<uint64_t>() > 0xFFFFFFFFull
                                                                               : address->get<int64_t>() < 0 ||
                                                                                     address->get<int64_t>() > 0xFFFFFFFFll)) {
                bad(join_path(p, "address"), "must be an integer from 0 to 0xffffffff");
            } else {
                reg.address = static_cast<uint32_t>(address->get<uint64_t>());
                reg.address_ok = true;
            }
            const ChipValue* fields = string_array(rec, "fields", p, true);
            if (fields) {
                // Holds only the fields with a sound position, for the overlap test. Fields that
                // are known by name alone would otherwise take part with offset and width 0.
                std::vector<std::pair<std::string, Field>> placed;
                for (size_t i = 0; i < fields->size(); ++i) {
                    const std::string& f = (*fields)[i].get<std::string>();
                    std::string fp = join_path(p, f);
                    if (reg.fields.count(f)) {
                        bad(index_path(join_path(p, "fields"), i), fmt::format("lists field {} twice", q(f)));
                        continue;
                    }
                    // A field with a bad position stays known by name, so that the
                    // signals using it are not reported a second time.
                    reg.fields.emplace(f, Field{});
                    const ChipValue* pos = member(rec, f.c_str());
                    if (!pos) {
                        bad(fp, "missing (the [offset, width] of a listed field)");
                        continue;
                    }
                    if (!pos->is_array() || pos->size() != 2 || !is_integer((*pos)[0]) || !is_integer((*pos)[1])) {
                        bad(fp, "must be an array of two integers [offset, width]");
                        continue;
                    }
                    Field fld{(*pos)[0].get<int64_t>(), (*pos)[1].get<int64_t>(), true};
                    if (!within_bits(fld.offset, fld.width, 16)) {
                        bad(fp, "must lie within bits 0 to 15 (bits 16 to 31 are the write-enable mask)");
                        continue;
                    }
                    for (const auto& [other, o] : placed) {
                        // Each field covers the bits from offset up to, but not including, offset
                        // + width. [0, 4] and [4, 4] only touch, since 4 < 4 is false; [0, 4] and
                        // [3, 2] overlap, since 3 < 4 and 0 < 5. Both have passed within_bits(),
                        // so the sums are small.
                        if (fld.offset < o.offset + o.width && o.offset < fld.offset + fld.width)
                            bad(fp, fmt::format("overlaps field {}", q(other)));
                    }
                    placed.emplace_back(f, fld);
                    reg.fields[f] = fld;
                }
            }
            _registers.emplace(name, std::move(reg));
        }
        _have_registers = true;
    }

    // ----- gpio_op_data.members ---------------------------------------------
    void check_members(const ChipValue& op) {
        // Asked for as optional so that an absent list is reported once, by the next line, with
        // the text for a part needed to open the chip.
        const ChipValue* members = string_array(op, "members", "gpio_op_data", false);
        if (!member(op, "members")) bad("gpio_op_data.members", kNeededToOpen);
        if (!members) return;
        for (size_t i = 0; i < members->size(); ++i) {
            const std::string& m = (*members)[i].get<std::string>();
            std::string p = index_path("gpio_op_data.members", i);
            if (!is_gpio_function_name(m) || m.size() < 6 || m.find('_') != std::string::npos) {
                bad(p, fmt::format("{} is not a GPIO member name (\"gpio\", bank, group letter, pin digit)",
                                   q(m)));
                // The odd name goes into _members as well. Tables that use it are then not
                // reported for an unknown member, and the closing loop of check_gpio_tables() does
                // not look for a GPIO function of that name.
                _bad_members.insert(m);
            }
            if (!_members.insert(m).second) bad(p, fmt::format("{} is listed twice", q(m)));
            // Repeated and odd names are added too, so that position i here is position i in the
            // file's array. check_gpio_tables() builds its paths from that index, and leaving a
            // name out would shift the ones after it.
            _member_order.push_back(m);
        }
        _have_members = true;
    }

    // When the member list could not be read, each name counts as known. Otherwise the one missing
    // list would bring a problem for each GPIO named anywhere in the tables and domains.
    bool known_member(const std::string& m) const { return !_have_members || _members.count(m); }

    // ----- ip ---------------------------------------------------------------
    void check_ips(const ChipValue& ips) {
        for (const auto& [ip_name, rec] : ips.items()) {
            std::string p = join_path("ip", ip_name);
            if (!rec.is_object()) {
                bad(p, "must be an object");
                continue;
            }
            // Takes only well-formed names, each once. Later checks compare against this list, so
            // a refused mode counts as not listed.
            std::vector<std::string> modes;
            if (const ChipValue* m = string_array(rec, "mode", p, true)) {
                for (size_t i = 0; i < m->size(); ++i) {
                    const std::string& mode = (*m)[i].get<std::string>();
                    if (!is_mode_name(mode))
                        bad(index_path(join_path(p, "mode"), i),
                            fmt::format("{} is not a mode name (\"M\" and one digit)", q(mode)));
                    else if (std::find(modes.begin(), modes.end(), mode) != modes.end())
                        bad(index_path(join_path(p, "mode"), i), fmt::format("lists mode {} twice", mode));
                    else
                        modes.push_back(mode);
                }
            }
            // Stored even when the list is empty or unreadable, so that check_mode_sel() still
            // knows the ip by name. The map's signals are checked against the same list below.
            _ip_modes[ip_name] = modes;
            const ChipValue* map = member(rec, "map");
            std::unordered_set<std::string> in_map;
            if (!map) {
                bad(join_path(p, "map"), "missing");
            } else if (!map->is_object()) {
                bad(join_path(p, "map"), "must be an object");
            } else {
                for (const auto& [sig, entry] : map->items()) {
                    // Noted before the entry is checked, so a signal with a malformed entry still
                    // counts as a member of the map when the "signal" list is compared with it.
                    in_map.insert(sig);
                    check_signal(ip_name, sig, entry, modes, join_path(join_path(p, "map"), sig));
                }
            }
            if (const ChipValue* list = string_array(rec, "signal", p, true)) {
                for (size_t i = 0; i < list->size(); ++i) {
                    const std::string& sig = (*list)[i].get<std::string>();
                    // Without a usable map, in_map is empty and each listed signal would be
                    // reported on top of the map's own problem.
                    if (map && map->is_object() && !in_map.count(sig))
                        bad(index_path(join_path(p, "signal"), i),
                            fmt::format("{} is not a member of ip.{}.map", q(sig), ip_name));
                }
            }
        }
    }

    // Each call files the signal in one of three places: _broken for a malformed entry, _fieldless
    // for one without a mux field, _signals for the rest. Of the six strings, 0 is the pin, 1 the
    // GPIO, 3 the offset, width and mux value, 4 the register and 5 the field; element 2 is only
    // checked to be a string. Problems found after the first test do not keep a signal out of
    // _signals.
    void check_signal(const std::string& ip_name, const std::string& sig, const ChipValue& entry,
                      const std::vector<std::string>& modes, const std::string& p) {
        if (!entry.is_array() || entry.size() != 6 ||
            !std::all_of(entry.begin(), entry.end(), [](const ChipValue& e) { return e.is_string(); })) {
            bad(p, "signal entry must be an array of 6 strings");
            _broken.insert(sig);
            return;
        }
        auto text = [&](size_t i) { return entry[i].get<std::string>(); };
        const std::string& pin = text(0);
        const std::string& gpio = text(1);
        const std::string& reg_name = text(4);
        const std::string& field_name = text(5);

        // An empty pin name is not looked up. An unknown one is reported only when the pins could
        // be indexed; in both cases pin_it stays at the end, which turns off the comparison with
        // the pin's function list further down.
        auto pin_it = pin.empty() ? _pins.end() : _pins.find(pin);
        if (!pin.empty() && _have_pins && pin_it == _pins.end())
            bad(p, fmt::format("pin {} is not a member of pin", q(pin)));

        if (field_name.empty()) {
            // Left out of every table on purpose (an analog input, for example).
            _fieldless.insert(sig);
            return;
        }
        if (pin.empty()) bad(p, "names no pin although it has a mux field");

        Signal s{ip_name, &entry};
        // The last part is the mux value, so "8,4,2" gives 2, and so does a plain "2". The two
        // parts in front are compared with the register's field below, and only when there are
        // exactly three.
        std::vector<std::string> owv = split(text(3), ',');
        if (!is_decimal(owv.back())) {
            bad(p, fmt::format("off_width_val {} must end in the mux value as a decimal integer", q(text(3))));
        } else {
            s.mux = static_cast<uint32_t>(std::stoul(owv.back()));
            s.mux_ok = true;
            // The value stays usable after this problem: 16 is reported here and, for a four-bit
            // field, once more for not fitting.
            if (s.mux > 15) bad(p, fmt::format("mux value {} is above 15, the last function column", s.mux));
        }

        // Stays null for an unknown register, and the field checks are then skipped. The name is
        // reported only if iomux_register itself could be read.
        const Register* reg = nullptr;
        if (auto r = _registers.find(reg_name); r != _registers.end()) reg = &r->second;
        else if (_have_registers) bad(p, fmt::format("register {} is not a member of iomux_register", q(reg_name)));
        if (reg) {
            auto f = reg->fields.find(field_name);
            if (f == reg->fields.end()) {
                bad(p, fmt::format("field {} is not a field of iomux_register.{}", q(field_name), reg_name));
            } else if (f->second.ok) {
                const Field& fld = f->second;
                // A two-bit field holds values below 1 << 2, so 3 fits and 4 is reported. The
                // width test keeps the shift within the 32-bit type.
                if (s.mux_ok && fld.width < 32 && s.mux >= (1u << fld.width))
                    bad(p, fmt::format("mux value {} does not fit the {}-bit field {}", s.mux, fld.width,
                                       q(field_name)));
                // For a field at [8, 4], "8,4,1" agrees and "4,4,1" is reported. is_decimal()
                // comes first because it is what keeps std::stol() from throwing.
                if (owv.size() == 3 && is_decimal(owv[0]) && is_decimal(owv[1]) &&
                    (std::stol(owv[0]) != fld.offset || std::stol(owv[1]) != fld.width))
                    bad(p, fmt::format("off_width_val {} does not match iomux_register.{}.{} [{}, {}]",
                                       q(text(3)), reg_name, field_name, fld.offset, fld.width));
            }
        }

        if (!gpio.empty()) {
            if (!known_member(gpio)) bad(p, fmt::format("gpio {} is not in gpio_op_data.members", q(gpio)));
            if (!std::string_view(field_name).starts_with(gpio))
                bad(p, fmt::format("field {} does not begin with the GPIO member name {}", q(field_name),
                                   q(gpio)));
        }
        // Only pins of these types had their name split into functions. For any other type the
        // list is empty, and every signal on the pin would be reported as not listed.
        if (pin_it != _pins.end() && (pin_it->second.type == 0 || pin_it->second.type == 4)) {
            const auto& fns = pin_it->second.functions;
            if (std::find(fns.begin(), fns.end(), sig) == fns.end())
                bad(p, fmt::format("pin {} does not list this signal in its name", q(pin)));
        }
        if (is_gpio_function_name(sig)) {
            // check_set_gpio_field() expects the same 0 in the "value" of the GPIO's set_gpio
            // record, so the two rules must change together.
            if (s.mux_ok && s.mux != 0) bad(p, "a GPIO function must have mux value 0");
            if (gpio != gpio_member_name(sig))
                bad(p, fmt::format("gpio {} must be the member name {} of this GPIO function", q(gpio),
                                   q(gpio_member_name(sig))));
        }
        // With no usable modes there is nothing to compare with. Otherwise the part after the last
        // "_" counts only if it looks like a mode: "UART2_TX_M1" is tested for M1, while a name
        // that ends in "TX" is left alone.
        if (!modes.empty()) {
            size_t last = sig.rfind('_');
            std::string tail = last == std::string::npos ? std::string() : sig.substr(last + 1);
            if (is_mode_name(tail) && std::find(modes.begin(), modes.end(), tail) == modes.end())
                bad(p, fmt::format("ends in mode {}, which ip.{}.mode does not list", tail, ip_name));
        }

        // emplace() keeps the earlier entry long enough for the problem to name its ip; only then
        // is it replaced. Assigning first would make the text name the ip of the later entry.
        auto [it, fresh] = _signals.emplace(sig, s);
        if (!fresh) {
            bad(p, fmt::format("also defined in ip.{}.map (the later entry wins)", it->second.ip));
            it->second = s;
        }
    }

    // ----- gpio_op_data tables ----------------------------------------------
    struct RecordInfo {
        // Set only when address, offset and length are all sound. A bad setting value does not
        // clear it, so code that parses a setting must still expect text that is not hexadecimal.
        bool ok = false;
        uint32_t address = 0;
        int64_t offset = 0;
        int64_t length = 0;
        // Names only, in the order of the record. check_record_or_array() compares these lists as
        // a whole, so the same names in another order count as different.
        std::vector<std::string> settings;
    };

    // One setting record: address, offset and length first (in any order),
    // then settings whose values are whole register words in "0x" hex.
    RecordInfo check_record(const ChipValue& rec, const std::string& p, bool needs_settings) {
        RecordInfo info;
        if (!rec.is_object()) {
            bad(p, "must be an object (a setting record)");
            return info;
        }
        std::vector<std::string> keys;
        for (const auto& item : rec.items()) keys.push_back(item.key());
        // The length is capped for records with fewer than three members. The sorted copy makes
        // any order of the three acceptable, while the unsorted head keeps the file's order for
        // the problem text. Anything else among the first three ends the check here, so the
        // lookups by name below are certain to find their members.
        std::vector<std::string> head(keys.begin(), keys.begin() + std::min<size_t>(3, keys.size()));
        std::vector<std::string> sorted_head = head;
        std::sort(sorted_head.begin(), sorted_head.end());
        if (sorted_head != std::vector<std::string>{"address", "length", "offset"}) {
            std::string found;
            for (const auto& k : head) found += (found.empty() ? "" : ", ") + k;
            bad(p, fmt::format("the first three members must be address, offset and length (found: {})", found));
            return info;
        }
        info.ok = true;
        const ChipValue& address = rec["address"];
        if (!address.is_string()) {
            bad(join_path(p, "address"), "must be hexadecimal text");
            info.ok = false;
        } else if (auto problem = record_address_problem(address.get<std::string>())) {
            bad(join_path(p, "address"), *problem);
            info.ok = false;
        } else {
            info.address = parse_hex(address.get<std::string>());
        }
        const ChipValue& offset = rec["offset"];
        const ChipValue& length = rec["length"];
        if (!is_integer(offset)) {
            bad(join_path(p, "offset"), "must be an integer");
            info.ok = false;
        }
        if (!is_integer(length)) {
            bad(join_path(p, "length"), "must be an integer");
            info.ok = false;
        }
        // The two numbers are kept even when they do not fit a register; only ok tells whether
        // they may be used for shifting. Offset 28 with length 4 passes, and with length 5 it is
        // refused.
        if (is_integer(offset) && is_integer(length)) {
            info.offset = offset.get<int64_t>();
            info.length = length.get<int64_t>();
            if (!within_bits(info.offset, info.length, 32)) {
                bad(p, fmt::format("offset {} and length {} do not describe a field of a 32-bit register", info.offset,
                                   info.length));
                info.ok = false;
            }
        }
        for (size_t i = 3; i < keys.size(); ++i) {
            const ChipValue& v = rec[keys[i]];
            // The name is noted before its value is checked, so a setting with a bad value is not
            // also reported as missing by require_setting().
            info.settings.push_back(keys[i]);
            std::string sp = join_path(p, keys[i]);
            if (!v.is_string()) {
                bad(sp, "must be a register value as hexadecimal text with the 0x prefix");
                continue;
            }
            if (auto problem = record_value_problem(v.get<std::string>())) bad(sp, *problem);
        }
        if (needs_settings && info.settings.empty()) bad(p, "has no settings after address, offset and length");
        return info;
    }

    void require_setting(const RecordInfo& info, const std::string& p, const char* name, const char* why) {
        // A record refused for its first members has no settings noted, and a report of a missing
        // one would only repeat that problem. A record with, say, a bad offset but known settings
        // is still tested.
        if (!info.ok && info.settings.empty()) return;
        if (std::find(info.settings.begin(), info.settings.end(), name) == info.settings.end())
            bad(p, fmt::format("has no setting named \"{}\" ({})", name, why));
    }

    // A record, or for the split tables an array of records with the same
    // setting names in the same order.
    void check_record_or_array(const ChipValue& val, const std::string& p, bool array_allowed) {
        if (!val.is_array()) {
            check_record(val, p, true);
            return;
        }
        if (!array_allowed) {
            bad(p, "must be one setting record (the array form is for pull_gpio, ds_gpio and schmitt_gpio)");
            return;
        }
        if (val.empty()) {
            bad(p, "must not be an empty array");
            return;
        }
        std::vector<std::string> first;
        int64_t total = 0;
        for (size_t i = 0; i < val.size(); ++i) {
            RecordInfo info = check_record(val[i], index_path(p, i), true);
            // A length out of range has its own line already; clamped, the sum cannot overflow.
            total += std::clamp<int64_t>(info.length, 0, 33);
            if (i == 0) first = info.settings;
            else if (info.ok && info.settings != first)
                bad(index_path(p, i), "must have the same setting names in the same order as the first record");
        }
        // Two records of 16 bits join to 32 and pass; a third makes 48 and is reported. The cap of
        // 33 on each length is enough to push the sum over the limit, and a negative length counts
        // as 0.
        if (total > 32) bad(p, fmt::format("the joined field is {} bits wide, more than 32", total));
    }

    void check_gpio_tables(const ChipValue& op) {
        // Holds only tables that are present and are objects. The two helpers below look tables up
        // here, so a missing table is reported once and its records are simply not visited.
        std::unordered_map<std::string, const ChipValue*> tables;
        for (const char* key : kGpioTables) {
            const ChipValue* t = member(op, key);
            std::string p = join_path("gpio_op_data", key);
            if (!t) {
                bad(p, "missing (needed by the GPIO page and the GPIO workbook; may be empty)");
                continue;
            }
            if (!t->is_object()) {
                bad(p, "must be an object");
                continue;
            }
            tables[key] = t;
        }
        const ChipValue* v18 = member(op, "gpio_power_18v");
        const ChipValue* v33 = member(op, "gpio_power_33v");
        if (v18 && !v18->is_object()) { bad("gpio_op_data.gpio_power_18v", "must be an object"); v18 = nullptr; }
        if (v33 && !v33->is_object()) { bad("gpio_op_data.gpio_power_33v", "must be an object"); v33 = nullptr; }
        // Looks at the document again and not at v18 and v33, which were set to null if they had
        // the wrong type. A table of the wrong type has its own problem and is not called missing
        // as well.
        if (member(op, "gpio_power_18v") && !member(op, "gpio_power_33v"))
            bad("gpio_op_data.gpio_power_33v", "missing (voltage selection needs both voltage tables)");
        if (member(op, "gpio_power_33v") && !member(op, "gpio_power_18v"))
            bad("gpio_op_data.gpio_power_18v", "missing (voltage selection needs both voltage tables)");
        if (v18) tables["gpio_power_18v"] = v18;
        if (v33) tables["gpio_power_33v"] = v33;

        // Visits the records of one table, if it is usable, and gives each callback the GPIO name,
        // the record and its path. The test for unknown members sits here, so the callbacks need
        // not repeat it.
        auto each = [&](const char* key, auto&& fn) {
            auto t = tables.find(key);
            if (t == tables.end()) return;
            for (const auto& [gpio, val] : t->second->items()) {
                std::string p = join_path(join_path("gpio_op_data", key), gpio);
                if (!known_member(gpio)) bad(p, fmt::format("{} is not in gpio_op_data.members", q(gpio)));
                fn(gpio, val, p);
            }
        };
        auto has = [&](const char* key, const std::string& gpio) {
            auto t = tables.find(key);
            return t != tables.end() && t->second->contains(gpio);
        };

        each("set_gpio", [&](const std::string& gpio, const ChipValue& val, const std::string& p) {
            RecordInfo info = check_record(val, p, true);
            // check_set_gpio_field() compares address, offset and length and shifts by them, so it
            // may only see a record in which all three are sound.
            if (!info.ok) return;
            require_setting(info, p, "value", "the register value that selects the GPIO function");
            check_set_gpio_field(gpio, val, info, p);
        });
        for (const char* key : {"pull_gpio", "ds_gpio", "schmitt_gpio"}) {
            each(key, [&](const std::string&, const ChipValue& val, const std::string& p) {
                check_record_or_array(val, p, true);
            });
        }
        each("schmitt_gpio", [&](const std::string& gpio, const ChipValue& val, const std::string& p) {
            // The array form is no object and is passed over here; only a single record of length
            // 1 depends on input_gpio.
            if (val.is_object() && val.contains("length") && val["length"] == 1 && !has("input_gpio", gpio))
                bad(p, "a one-bit Schmitt field needs an input_gpio record for the same GPIO");
        });
        each("ddr_gpio", [&](const std::string&, const ChipValue& val, const std::string& p) {
            if (val.is_array()) {
                // With the array form not allowed, this call does nothing but report it. A single
                // record goes on to the test for "output".
                check_record_or_array(val, p, false);
                return;
            }
            require_setting(check_record(val, p, true), p, "output", "needed to print the output-level commands");
        });
        each("dr_gpio", [&](const std::string& gpio, const ChipValue& val, const std::string& p) {
            check_record_or_array(val, p, false);
            if (!has("ddr_gpio", gpio)) bad(p, "needs a ddr_gpio record for the same GPIO (the output commands set the direction first)");
        });
        each("input_gpio", [&](const std::string&, const ChipValue& val, const std::string& p) {
            if (val.is_array()) {
                check_record_or_array(val, p, false);
                return;
            }
            require_setting(check_record(val, p, true), p, "enable", "needed by the Schmitt commands");
        });
        each("gpio_read", [&](const std::string&, const ChipValue& val, const std::string& p) {
            // The last argument is false because a record that is only read needs a position and
            // no settings.
            if (val.is_array()) bad(p, "must be one record with address, offset and length");
            else check_record(val, p, false);
        });
        for (const char* key : {"gpio_power_18v", "gpio_power_33v"}) {
            each(key, [&](const std::string&, const ChipValue& val, const std::string& p) {
                if (val.is_array()) {
                    bad(p, "must be one record with address, offset, length, on and off");
                    return;
                }
                RecordInfo info = check_record(val, p, true);
                require_setting(info, p, "on", "the value that selects this voltage");
                require_setting(info, p, "off", "the value that deselects this voltage");
                // The GPIO page takes a select field of 1 as selected, the IO
                // domain page the field value of "on": both must agree.
                auto field_of = [&](const char* name) -> std::optional<uint32_t> {
                    const ChipValue* v = member(val, name);
                    // A record with an unsound position, or a value that is missing or no text,
                    // gives no field value. The comparisons below then stay silent, as the cause
                    // already has its own line.
                    if (!info.ok || !v || !v->is_string()) return std::nullopt;
                    try {
                        // Shifting by 32 would be undefined, so a full-width field gets its mask
                        // directly. For length 1 the mask is 1: with offset 8, 0x01000100 shifted
                        // right is 0x00010001, and the mask leaves 1, which counts as selected.
                        uint32_t mask = info.length >= 32 ? 0xFFFFFFFFu : ((1u << info.length) - 1u);
                        return (parse_hex(v->get<std::string>()) >> info.offset) & mask;
                    } catch (const std::invalid_argument&) {
                        return std::nullopt;
                    }
                };
                auto on = field_of("on");
                auto off = field_of("off");
                if (on && *on != 1) bad(join_path(p, "on"), "must put 1 into the field (the GPIO page reads 1 as selected)");
                if (on && off && *on == *off) bad(join_path(p, "off"), "must put another value into the field than on");
            });
        }

        // The opposite direction to the tests above: each member must have a GPIO function among
        // the signals. A function with a malformed entry has been reported already and is passed
        // over, while one without a mux field is reported here.
        for (size_t i = 0; i < _member_order.size(); ++i) {
            const std::string& m = _member_order[i];
            if (_bad_members.count(m)) continue;
            if (!_signals.count(gpio_function_name(m)) && !_broken.count(gpio_function_name(m)))
                bad(index_path("gpio_op_data.members", i),
                    fmt::format("{} has no GPIO function {} with a mux field in any ip map", q(m),
                                q(gpio_function_name(m))));
        }
    }

    // The record that puts the pin into its GPIO function must describe the
    // same field as the GPIO function's signal entry, with field value 0.
    void check_set_gpio_field(const std::string& gpio, const ChipValue& rec, const RecordInfo& info, const std::string& p) {
        // Follows the GPIO to its signal, then to the register and the field that the signal
        // names. Where a link is absent or unsound the comparison ends without a word, because
        // that link is reported by the check that owns it.
        auto sig = _signals.find(gpio_function_name(gpio));
        if (sig == _signals.end()) return;
        const ChipValue& entry = *sig->second.entry;
        auto reg = _registers.find(entry[4].get<std::string>());
        if (reg == _registers.end()) return;
        auto fld = reg->second.fields.find(entry[5].get<std::string>());
        if (fld == reg->second.fields.end()) return;
        if (!reg->second.address_ok || !fld->second.ok) return;
        if (reg->second.address != info.address || fld->second.offset != info.offset ||
            fld->second.width != info.length)
            bad(p, fmt::format("does not describe the mux field iomux_register.{}.{} (address {}, offset {}, length {})",
                               reg->first, fld->first, hex_lower(reg->second.address), fld->second.offset,
                               fld->second.width));
        const ChipValue* value = member(rec, "value");
        if (value && value->is_string()) {
            // A setting value that is not hexadecimal does not clear info.ok, so parse_hex() can
            // still throw here. check_record() has reported such a value, which is why the handler
            // adds nothing.
            try {
                uint32_t word = parse_hex(value->get<std::string>());
                uint32_t mask = info.length >= 32 ? 0xFFFFFFFFu : ((1u << info.length) - 1u);
                // With offset 4 and length 4, 0x00f00000 leaves 0 after the shift and the mask and
                // passes, while 0x00f00020 leaves 2 and is reported. Bits outside the field, such
                // as write-enable bits, do not count.
                if (((word >> info.offset) & mask) != 0)
                    bad(join_path(p, "value"), "must put 0 into the field (the GPIO function's mux value)");
            } catch (const std::invalid_argument&) {
            }
        }
    }

    // ----- power_domain -----------------------------------------------------
    void check_power_domain(const ChipValue& power, const ChipValue* op) {
        for (const char* key : {"vccio_key", "pmuio_key"}) {
            if (!member(power, key)) bad(join_path("power_domain", key), kNeededToOpen);
        }
        // Asks only whether both tables are present. Their type is tested again where they are
        // used, since a table of the wrong type gets this far.
        bool vsel = op && member(*op, "gpio_power_18v") && member(*op, "gpio_power_33v");
        std::unordered_map<std::string, std::string> domain_of;
        std::unordered_set<std::string> checked;
        for (const auto& [key, list] : power.items()) {
            // Each member whose name ends in "key" is read as a list of domain names, not just the
            // two required ones. Domain records are reached through these lists, so a record that
            // no list names is not examined.
            if (!std::string_view(key).ends_with("key")) continue;
            std::string lp = join_path("power_domain", key);
            const ChipValue* names = string_array(power, key.c_str(), "power_domain", true);
            if (!names) continue;
            for (size_t i = 0; i < names->size(); ++i) {
                const std::string& name = (*names)[i].get<std::string>();
                std::string dp = join_path("power_domain", name);
                const ChipValue* rec = member(power, name.c_str());
                if (!rec) {
                    bad(index_path(lp, i), fmt::format("domain {} has no record in power_domain", q(name)));
                    continue;
                }
                // A domain named by several lists is examined once, which also keeps its problems
                // from being repeated. A name without any record is caught before this line and
                // reported at each mention.
                if (!checked.insert(name).second) continue;
                if (!rec->is_object()) {
                    bad(dp, "must be an object");
                    continue;
                }
                const ChipValue* gpios = string_array(*rec, "gpio", dp, true);
                if (gpios && gpios->empty()) bad(join_path(dp, "gpio"), "must name at least one GPIO");
                if (gpios) {
                    for (size_t g = 0; g < gpios->size(); ++g) {
                        const std::string& gpio = (*gpios)[g].get<std::string>();
                        std::string gp = index_path(join_path(dp, "gpio"), g);
                        if (!known_member(gpio)) bad(gp, fmt::format("{} is not in gpio_op_data.members", q(gpio)));
                        // The first domain to claim a GPIO keeps it, and later claims are reported
                        // against that one. The same GPIO twice within one domain is not a
                        // conflict.
                        auto [it, fresh] = domain_of.emplace(gpio, name);
                        if (!fresh && it->second != name)
                            bad(gp, fmt::format("{} is also supplied by domain {}", q(gpio), q(it->second)));
                    }
                }
                const ChipValue* def = member(*rec, "default");
                if (!def) {
                    bad(join_path(dp, "default"), "missing (needed by the IO domain page)");
                } else if (!def->is_string() || def->get<std::string>().empty()) {
                    bad(join_path(dp, "default"), "must be a voltage text such as \"3.3V\" or \"1.8V/3.3V\"");
                } else if (def->get<std::string>().find('/') != std::string::npos && vsel && gpios &&
                           !gpios->empty()) {
                    // A "/" in the default, as in "1.8V/3.3V", marks a selectable voltage. The
                    // domain's first GPIO must then have a record in both voltage tables; the
                    // others are not tested for one. The condition above makes sure that there is
                    // a first element.
                    const std::string& first = (*gpios)[0].get<std::string>();
                    for (const char* table : {"gpio_power_18v", "gpio_power_33v"}) {
                        const ChipValue& t = (*op)[table];
                        if (t.is_object() && !t.contains(first))
                            bad(join_path(dp, "gpio"),
                                fmt::format("the first GPIO {} of a selectable domain has no gpio_op_data.{} record",
                                            q(first), table));
                    }
                }
            }
        }
    }

    // ----- ip_mode_sel ------------------------------------------------------
    void check_mode_sel(const ChipValue& sel, const ChipValue& ips) {
        // "auto" decides how the records under "config" are read: false means one register field
        // for each ip, true means priority lists, either a single "all" list or one list per
        // signal tag. Without a usable value the records cannot be told apart, so the pass ends.
        const ChipValue* automatic = member(sel, "auto");
        bool is_auto = false;
        if (!automatic) {
            bad("ip_mode_sel.auto", "missing");
            return;
        }
        if (!automatic->is_boolean()) {
            bad("ip_mode_sel.auto", "must be true or false");
            return;
        }
        is_auto = automatic->get<bool>();
        const ChipValue* config = member(sel, "config");
        if (!config) {
            bad("ip_mode_sel.config", "missing");
            return;
        }
        if (!config->is_object()) {
            bad("ip_mode_sel.config", "must be an object");
            return;
        }
        for (const auto& [ip_name, rec] : config->items()) {
            std::string p = join_path("ip_mode_sel.config", ip_name);
            auto modes_it = _ip_modes.find(ip_name);
            if (modes_it == _ip_modes.end()) {
                bad(p, fmt::format("{} is not a member of ip", q(ip_name)));
                continue;
            }
            if (!rec.is_object()) {
                bad(p, "must be an object");
                continue;
            }
            const auto& modes = modes_it->second;
            if (!is_auto) check_mode_register(rec, p, modes);
            else if (rec.contains("all")) check_all_list(rec, p, modes);
            else check_tag_lists(rec, p, ip_name, modes, ips);
        }
        // In the register form, each ip that has modes needs a record, except the one called
        // "GPIO". In the list form a missing record is not reported.
        if (!is_auto) {
            for (const auto& [ip_name, rec] : ips.items()) {
                auto m = _ip_modes.find(ip_name);
                if (ip_name == "GPIO" || m == _ip_modes.end() || m->second.empty()) continue;
                if (!config->contains(ip_name))
                    bad("ip_mode_sel.config", fmt::format("has no mode-select record for ip {}, which has modes", ip_name));
            }
        }
    }

    // Each member is reported by itself, so one run shows all that is wrong with the record. The
    // address is parsed only after record_address_problem() has nothing to say, and the range is
    // tested only when both numbers are integers.
    void check_mode_register(const ChipValue& rec, const std::string& p, const std::vector<std::string>& modes) {
        const ChipValue* address = member(rec, "address");
        const ChipValue* offset = member(rec, "offset");
        const ChipValue* length = member(rec, "length");
        if (!address) bad(join_path(p, "address"), "missing");
        else if (!address->is_string()) bad(join_path(p, "address"), "must be hexadecimal text");
        else if (auto problem = record_address_problem(address->get<std::string>()))
            bad(join_path(p, "address"), *problem);
        else if (parse_hex(address->get<std::string>()) == 0)
            bad(join_path(p, "address"), "must not be 0");
        if (!offset) bad(join_path(p, "offset"), "missing");
        else if (!is_integer(*offset)) bad(join_path(p, "offset"), "must be an integer");
        if (!length) bad(join_path(p, "length"), "missing");
        else if (!is_integer(*length)) bad(join_path(p, "length"), "must be an integer");
        if (offset && length && is_integer(*offset) && is_integer(*length)) {
            int64_t o = offset->get<int64_t>(), l = length->get<int64_t>();
            if (!within_bits(o, l, 32)) {
                bad(p, fmt::format("offset {} and length {} do not describe a field of a 32-bit register", o, l));
            } else {
                for (const auto& mode : modes) {
                    int n = mode[1] - '0';
                    // A one-bit field holds 0 and 1, so M1 fits and M2 is reported because 2 >= 1
                    // << 1. The limit on l keeps the shift within int; a mode number has one digit
                    // and fits any wider field.
                    if (l < 31 && n >= (1 << l)) bad(p, fmt::format("mode {} does not fit the {}-bit field", mode, l));
                }
            }
        }
    }

    // An unsuitable element is reported and the rest still checked. This covers one direction
    // only, that each name in the list is a mode of the ip; check_all_list() adds the other.
    void mode_list(const ChipValue& list, const std::string& p, const std::vector<std::string>& modes) {
        if (!list.is_array() || list.empty()) {
            bad(p, "must be a non-empty array of mode names");
            return;
        }
        for (size_t i = 0; i < list.size(); ++i) {
            if (!list[i].is_string()) {
                bad(index_path(p, i), "must be a string");
                continue;
            }
            const std::string& m = list[i].get<std::string>();
            if (std::find(modes.begin(), modes.end(), m) == modes.end())
                bad(index_path(p, i), fmt::format("{} is not a mode of the ip", q(m)));
        }
    }

    void check_all_list(const ChipValue& rec, const std::string& p, const std::vector<std::string>& modes) {
        // The caller has made sure that "all" is present.
        const ChipValue& all = rec["all"];
        std::string ap = join_path(p, "all");
        mode_list(all, ap, modes);
        // mode_list() has reported the wrong type already; searching for modes in something that
        // is no array would add a problem for each of them.
        if (!all.is_array()) return;
        // An "all" list has to be complete: for an ip with M0 and M1, a list that holds only "M1"
        // is reported for M0.
        for (const auto& m : modes) {
            if (std::find(all.begin(), all.end(), std::string_view(m)) == all.end())
                bad(ap, fmt::format("does not name mode {} of the ip", m));
        }
    }

    // The signal-tag form: one priority list per tag of the ip's moded
    // signals, "other" for the rest. The IOmux check finds a signal again by
    // ip name, tag and mode, so every moded signal must be named that way.
    void check_tag_lists(const ChipValue& rec, const std::string& p, const std::string& ip_name,
                         const std::vector<std::string>& modes, const ChipValue& ips) {
        if (std::find(modes.begin(), modes.end(), "M0") == modes.end())
            bad(p, fmt::format("the signal-tag form needs ip {} to have mode M0", ip_name));
        // Collects the tags that really occur in the ip's map. The lists are then compared both
        // ways: each list needs a tag that occurs, and each tag needs a list unless "other" is
        // there to take it.
        std::unordered_set<std::string> tags;
        auto ip = ips.find(ip_name);
        const ChipValue* map = ip != ips.end() && ip->is_object() ? member(*ip, "map") : nullptr;
        if (map && map->is_object()) {
            for (const auto& [sig, entry] : map->items()) {
                size_t last = sig.rfind('_');
                if (last == std::string::npos) continue;
                std::string tail(sig.substr(last + 1));
                // Only signals that end in one of the ip's modes count as moded; the rest need no
                // tag and no list.
                if (std::find(modes.begin(), modes.end(), tail) == modes.end()) continue;
                // For ip "UART2", "UART2_TX_M0" passes with the tag "TX". "UART2_M0" has the right
                // beginning but nothing between its underscores, so it is reported and adds no
                // tag.
                if (!std::string_view(sig).starts_with(ip_name + "_") || signal_tag(sig).empty()) {
                    bad(p, fmt::format("signal {} of ip {} must be named ip name, \"_\", tag, \"_\", mode", q(sig),
                                       ip_name));
                    continue;
                }
                tags.insert(signal_tag(sig));
            }
        }
        for (const auto& [key, list] : rec.items()) {
            std::string lp = join_path(p, key);
            mode_list(list, lp, modes);
            if (key != "other" && !tags.count(key))
                bad(lp, fmt::format("no moded signal of ip {} has the tag {}", ip_name, q(key)));
        }
        if (!rec.contains("other")) {
            std::vector<std::string> missing;
            for (const auto& t : tags)
                if (!rec.contains(t)) missing.push_back(t);
            // A hash set gives its elements in no fixed order, so sorting keeps the output the
            // same from run to run.
            std::sort(missing.begin(), missing.end());
            for (const auto& t : missing)
                bad(p, fmt::format("has no list for tag {} and no \"other\" list", q(t)));
        }
    }

    const ChipValue& _doc;
    std::vector<std::string> _out;
    std::unordered_map<std::string, Pin> _pins;
    // This flag, like _have_registers and _have_members, tells an index that is empty because its
    // part could not be read from one that was read and holds nothing. Lookups report an unknown
    // name only in the second case.
    bool _have_pins = false;
    bool _have_registers = false;
    std::vector<std::string> _pin_order;
    std::unordered_map<std::string, Register> _registers;
    std::unordered_set<std::string> _members;
    std::vector<std::string> _member_order;
    std::unordered_set<std::string> _bad_members;
    bool _have_members = false;
    // Signals with a well-formed entry and a mux field. A signal that is absent here may still
    // exist in the file, so a check that calls a name unknown should look at _fieldless and
    // _broken too.
    std::unordered_map<std::string, Signal> _signals;
    std::unordered_set<std::string> _fieldless;
    std::unordered_set<std::string> _broken;
    // The accepted modes of each ip whose record is an object. An empty list here still means that
    // the ip exists.
    std::unordered_map<std::string, std::vector<std::string>> _ip_modes;
};

}  // namespace

// The returned strings own their text, so they may outlive both the temporary Checker and the
// document.
std::vector<std::string> check_chip_description(const ChipValue& doc) { return Checker(doc).run(); }

}  // namespace lumaro
