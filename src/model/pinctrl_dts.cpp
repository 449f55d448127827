/*
 * Builds a device-tree fragment as text in memory from pin functions and pad readings the caller
 * has already taken. pinctrl_dts puts each pin into a peripheral's group, into the group of driven
 * GPIOs, into a note, or leaves it out; it then gives the groups unique names and labels and
 * prints them. The helpers turn each pad setting into one line, a property or a comment, and those
 * lines also decide which pins can share a node. A count of failed reads is passed by reference
 * through the helpers. Ordered maps and sorts fix the order of the output.
 */
#include "model/pinctrl_dts.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <tuple>

#include <fmt/format.h>

#include "model/ascii.h"
#include "model/gpio_names.h"
#include "model/iomux_tree.h"
#include "model/log.h"
#include "model/open_chip.h"

namespace lumaro {

namespace {

// Pins per line of a long `pins` list.
constexpr std::size_t kPinsPerLine = 6;

// A text inside /* */: on one line, and unable to end the comment early.
std::string comment_text(std::string_view text) {
    std::string out = escape_controls(text);
    for (std::size_t at = out.find("*/"); at != std::string::npos; at = out.find("*/", at)) out.replace(at, 2, "* /");
    return out;
}

std::string comment(std::string_view text) { return "/* " + comment_text(text) + " */"; }

// A DTS string: the few characters that need it escaped.
std::string dts_string(std::string_view text) {
    // A quote or backslash gets a backslash before it and is then added by the last line of the
    // loop. A control character is written whole as an escape and skips that line, so a newline
    // becomes \x0a.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (is_control_char(c)) {
            out += fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// A node name: lower case, every character the binding does not allow a '-'.
std::string node_name(std::string_view text) {
    // Lower-casing first means the test below needs to know lower-case letters only: "SPI 9"
    // becomes "spi-9". Different texts can give the same name, so the caller has to make names
    // unique.
    std::string out = ascii_lower(text);
    for (char& c : out) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ',' || c == '.' || c == '_' ||
                        c == '+' || c == '-';
        if (!ok) c = '-';
    }
    return out.empty() ? std::string("pins") : out;
}

// A label: a C identifier in lower case.
std::string label_of(std::string_view node) {
    // Expects lower-case input, as node_name gives it; an upper-case letter would become '_'. An
    // identifier cannot start with a digit, so "1wire-pins" becomes "pin_1wire_pins".
    std::string out;
    for (char c : node) out += (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ? c : '_';
    if (out.empty() || (out[0] >= '0' && out[0] <= '9')) out.insert(0, "pin_");
    return out;
}

// Pins in the order a board engineer counts them: bank, letter, number
// ("gpio2a0" after "gpio1d7", "gpio10a0" after "gpio9d7"); names that are
// not GPIO names after those, by text.
struct PinOrder {
    // The leading number ranks GPIO names (0) before other texts (1); tuple comparison then takes
    // bank, letter and number in turn. "gpio2a0" gives {0, 2, "a", 0, ""}. The whole text must be
    // used up, so "gpio2a0x" is ordered by text among the others.
    std::tuple<int, int, std::string, int, std::string> key(const std::string& gpio) const {
        int bank = 0;
        int number = 0;
        const char* p = gpio.data() + 4;
        const char* end = gpio.data() + gpio.size();
        // Seven characters are the least a GPIO name can have here: "gpio", one bank digit, one
        // letter and one number digit.
        if (gpio.size() >= 7 && gpio.starts_with("gpio")) {
            auto [after_bank, e1] = std::from_chars(p, end, bank);
            if (e1 == std::errc() && after_bank < end) {
                const std::string letter(after_bank, after_bank + 1);
                auto [after_number, e2] = std::from_chars(after_bank + 1, end, number);
                if (e2 == std::errc() && after_number == end) return {0, bank, letter, number, {}};
            }
        }
        return {1, 0, {}, 0, gpio};
    }
    bool operator()(const std::string& a, const std::string& b) const { return key(a) < key(b); }
};

// Only the setting's name is lower-cased, so the names to compare with must be given in lower
// case.
bool setting_is(std::string_view name, std::initializer_list<std::string_view> names) {
    const std::string lower = ascii_lower(name);
    return std::find(names.begin(), names.end(), lower) != names.end();
}

// One setting of one pad as the fragment states it: a property line, or a
// comment that says why there is none.
std::string setting_line(const PadReading& pad, GpioGridCol column, std::string_view what, std::size_t& unread,
                         const std::function<std::string(const std::string&)>& property) {
    // The step is asked before the cell is looked at, because an empty cell alone would not tell a
    // failed read from a value without a name. Only a failed read is counted as unread; a setting
    // the chip does not describe gets its comment without being counted.
    switch (gpio_read_step(pad.lines, pad.gpio, column)) {
    case GpioStep::failed: ++unread; return comment(fmt::format("{} could not be read", what));
    case GpioStep::no_record:
    case GpioStep::absent: return comment(fmt::format("the chip describes no {} for this pad", what));
    case GpioStep::read: break;
    }
    const std::string& cell = pad.cells[column];
    if (cell.empty()) return comment(fmt::format("{} reads as a value no setting of the chip names", what));
    // The callback may still answer with a comment, when the setting has a name but no property
    // fits it.
    return property(cell);
}

std::string bias_line(const PadReading& pad, std::size_t& unread) {
    return setting_line(pad, GPIO_GRID_COL_PULL, "pull", unread, [](const std::string& name) {
        if (auto property = bias_property(name)) return std::string(*property) + ";";
        return comment(fmt::format("pull \"{}\" matches no generic bias property", name));
    });
}

std::string schmitt_line(const PadReading& pad, std::size_t& unread) {
    return setting_line(pad, GPIO_GRID_COL_SMT, "schmitt trigger", unread, [](const std::string& name) {
        if (auto property = schmitt_property(name)) return std::string(*property) + ";";
        return comment(fmt::format("schmitt trigger \"{}\" matches no generic property", name));
    });
}

std::string drive_line(const PadReading& pad, std::size_t& unread) {
    return setting_line(pad, GPIO_GRID_COL_DS, "drive strength", unread, [](const std::string& name) {
        // 4000 has no remainder and gives drive-strength = <4>. 2500 leaves 500 and is written as
        // drive-strength-microamp = <2500>, since a cell holds whole numbers only.
        const std::optional<uint32_t> microamps = drive_microamps(name);
        if (!microamps) return comment(fmt::format("drive strength \"{}\" names no current", name));
        if (*microamps % 1000 == 0) return fmt::format("drive-strength = <{}>;", *microamps / 1000);
        return fmt::format("drive-strength-microamp = <{}>;", *microamps);
    });
}

// pad_config asks for this line only when the pin drives an output. On an input the generic
// output-high and output-low properties would switch the pin to driving.
std::string level_line(const PadReading& pad, std::size_t& unread) {
    return setting_line(pad, GPIO_GRID_COL_DR, "output level", unread, [](const std::string& name) {
        if (setting_is(name, {"high", "1"})) return std::string("output-high;");
        if (setting_is(name, {"low", "0"})) return std::string("output-low;");
        return comment(fmt::format("output level \"{}\" is neither high nor low", name));
    });
}

// A pad's configuration: the lines below `function`, equal for pins that
// can share one node.
using PadConfig = std::vector<std::string>;

// A missing reading counts once, not once for each setting. Comments are lines of the
// configuration too, so pins share a node only if the same settings failed for both. The fixed
// order of the lines is what makes the comparison in append_group work.
PadConfig pad_config(const PadReading* pad, bool output, std::size_t& unread) {
    if (!pad) {
        ++unread;
        return {comment("pad settings not read")};
    }
    PadConfig config{bias_line(*pad, unread), schmitt_line(*pad, unread), drive_line(*pad, unread)};
    if (output) config.push_back(level_line(*pad, unread));
    return config;
}

// Peripheral groups are filled in two steps: function and pins while pinctrl_dts walks the pins,
// name and label once all groups are known. A GPIO met twice in one group keeps its first
// configuration, as the map is filled with emplace.
struct Group {
    std::string name;      // node name
    std::string function;
    std::string label;     // unique among the fragment's labels
    std::map<std::string, PadConfig, PinOrder> pins;  // by GPIO name
};

void append_pins(std::string& text, const std::vector<std::string>& gpios, const std::string& indent) {
    // Continued lines line up below the first name.
    const std::string_view head = "pins = ";
    text += indent + std::string(head);
    for (std::size_t i = 0; i < gpios.size(); ++i) {
        // With six names per line, the seventh (i = 6) starts a new line, indented by seven more
        // blanks, the length of "pins = ".
        if (i > 0) text += i % kPinsPerLine == 0 ? ",\n" + indent + std::string(head.size(), ' ') : std::string(", ");
        text += dts_string(gpios[i]);
    }
    text += ";\n";
}

// Writes one configuration. With several configurations it is called for each subnode, so the
// function is repeated in every one of them.
void append_body(std::string& text, const std::vector<std::string>& gpios, const Group& group, const PadConfig& config,
                 const std::string& indent) {
    append_pins(text, gpios, indent);
    text += indent + "function = " + dts_string(group.function) + ";\n";
    for (const std::string& line : config) text += indent + line + "\n";
}

void append_group(std::string& text, const Group& group) {
    // Pins of one configuration together, the configurations in the order
    // of their first pin.
    std::vector<std::pair<PadConfig, std::vector<std::string>>> configs;
    for (const auto& pin : group.pins) {
        // Named, not bound: clang before 16 cannot capture a structured binding.
        const auto& gpio = pin.first;
        const auto& config = pin.second;
        // Searching the list keeps the order of the first pins, which a map keyed by configuration
        // would lose. If gpio1a0 and gpio1a2 agree and gpio1a1 differs, there are two entries, and
        // the first holds a0 and a2.
        auto same = std::find_if(configs.begin(), configs.end(), [&](const auto& c) { return c.first == config; });
        if (same == configs.end())
            configs.push_back({config, {gpio}});
        else
            same->second.push_back(gpio);
    }
    text += fmt::format("\t{}: {} {{\n", group.label, group.name);
    // The label stands on the outer node in both cases, so a reference to it does not depend on
    // how many configurations the pins have.
    if (configs.size() == 1) {
        append_body(text, configs[0].second, group, configs[0].first, "\t\t");
    } else {
        // The generic binding lets a group hold one subnode per
        // configuration, so each pin's own state is stated.
        for (std::size_t i = 0; i < configs.size(); ++i) {
            if (i > 0) text += "\n";
            text += fmt::format("\t\tpins-{} {{\n", i + 1);
            append_body(text, configs[i].second, group, configs[i].first, "\t\t\t");
            text += "\t\t};\n";
        }
    }
    text += "\t};\n";
}

// Each signal's peripheral, as the IOmux page's tree puts it.
std::map<std::string, std::string, std::less<>> peripherals_of_signals(const OpenChip& chip) {
    // emplace keeps the first entry, so a signal found below two peripherals stays with the
    // earlier one. Signals stand directly below a peripheral or one level further down, so both
    // levels are entered.
    std::map<std::string, std::string, std::less<>> found;
    try {
        for (const TreeNode& peripheral : peripheral_tree(chip.ip(), chip.routes())) {
            for (const TreeNode& child : peripheral.children) {
                if (child.kind == NODE_SIGNAL) found.emplace(child.text, peripheral.text);
                for (const TreeNode& signal : child.children) found.emplace(signal.text, peripheral.text);
            }
        }
    } catch (const std::exception& e) {
        // A peripheral without its lists: the signal table still knows.
        LOG_DEBUG("{}", e.what());
    }
    return found;
}

}  // namespace

// Whole names are compared without regard to case: "PULL_UP" fits, "pull_up_strong" does not. An
// unknown name gives none instead of a default, and bias_line then says so in a comment.
std::optional<std::string_view> bias_property(std::string_view pull_setting) {
    if (setting_is(pull_setting, {"none", "pull_none", "disable", "disabled", "float", "floating", "no_pull",
                                  "nopull", "pull_disable", "hi-z", "highz"}))
        return "bias-disable";
    if (setting_is(pull_setting, {"up", "pull_up", "pullup", "pull-up", "pu"})) return "bias-pull-up";
    if (setting_is(pull_setting, {"down", "pull_down", "pulldown", "pull-down", "pd"})) return "bias-pull-down";
    if (setting_is(pull_setting, {"keeper", "bus_keeper", "buskeeper", "bus-keeper", "bus_hold", "bus-hold", "hold"}))
        return "bias-bus-hold";
    return std::nullopt;
}

// "disable" is a Schmitt trigger setting here and means no pull in bias_property, so the name must
// come from the matching column.
std::optional<std::string_view> schmitt_property(std::string_view schmitt_setting) {
    if (setting_is(schmitt_setting, {"schmitt", "enable", "enabled", "on", "schmitt_enable"})) return "input-schmitt-enable";
    if (setting_is(schmitt_setting, {"noschmitt", "no_schmitt", "disable", "disabled", "off", "schmitt_disable"}))
        return "input-schmitt-disable";
    return std::nullopt;
}

std::optional<uint32_t> drive_microamps(std::string_view drive_setting) {
    const std::string text = ascii_lower(trim(drive_setting));
    if (!text.ends_with("ma")) return std::nullopt;
    // Trimmed again without the unit, so "4 mA" is read like "4mA".
    const std::string_view number = trim(std::string_view(text).substr(0, text.size() - 2));
    // Whole milliamperes, or up to three decimals.
    const auto dot = number.find('.');
    const std::string_view whole = number.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : number.substr(dot + 1);
    // Refuses ".5mA" (no whole part), "2.mA" (a dot without digits) and "2.1234mA" (finer than one
    // microampere).
    if (whole.empty() || fraction.size() > 3 || (dot != std::string_view::npos && fraction.empty())) return std::nullopt;
    uint32_t ma = 0;
    auto [end, error] = std::from_chars(whole.data(), whole.data() + whole.size(), ma);
    // The whole part must be used up, so "4x" is refused. The limit keeps the total in 32 bits:
    // 4,000,000 * 1000 + 999 is 4,000,000,999, below the maximum of 4,294,967,295.
    if (error != std::errc() || end != whole.data() + whole.size() || ma > 4'000'000) return std::nullopt;
    uint32_t micro = 0;
    // Takes exactly three digits, with '0' for those not given, so the fraction comes out in
    // microamperes: "2.5" runs through 5, 50 and 500, and the total is 2500.
    for (std::size_t i = 0; i < 3; ++i) {
        const char c = i < fraction.size() ? fraction[i] : '0';
        if (c < '0' || c > '9') return std::nullopt;
        micro = micro * 10 + static_cast<uint32_t>(c - '0');
    }
    const uint32_t total = ma * 1000 + micro;
    // "0mA" counts as no current, so drive_line writes a comment for it.
    if (total == 0) return std::nullopt;
    return total;
}

std::string pinctrl_wrote_line(const std::string& file, const PinctrlDts& dts) {
    return fmt::format("Wrote {}: {} group{}, {} pin{}", file, dts.groups, dts.groups == 1 ? "" : "s", dts.pins,
                       dts.pins == 1 ? "" : "s");
}

std::string utc_iso8601(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    // gmtime_r fills the caller's struct, so threads do not share a result as they may with
    // gmtime. tm counts years from 1900 and months from 0, hence the additions below.
    gmtime_r(&seconds, &utc);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, utc.tm_sec);
}

PinctrlDts pinctrl_dts(const OpenChip& chip, const std::vector<PinFunction>& pins, const std::vector<PadReading>& pads,
                       const DtsOrigin& origin) {
    // Holds pointers into pads, which outlives this call. If a GPIO has two readings, the first is
    // used.
    std::map<std::string, const PadReading*, std::less<>> pad_of;
    for (const PadReading& pad : pads) pad_of.emplace(pad.gpio, &pad);
    const auto peripheral_of = peripherals_of_signals(chip);
    PinctrlDts out;

    std::map<std::string, Group> by_peripheral;  // by peripheral name
    Group outputs{"gpio-state", "gpio", {}, {}};
    std::vector<std::pair<std::string, std::string>> notes;  // (GPIO or pin, text): sorted below

    for (const PinFunction& pin : pins) {
        const std::string who = pin.gpio.empty() ? pin.pin : fmt::format("{} ({})", pin.gpio, pin.pin);
        auto pad = pad_of.find(pin.gpio);
        const PadReading* reading = pad == pad_of.end() ? nullptr : pad->second;
        // A pin without a function cannot be placed, and one without a GPIO name has nothing to
        // write in `pins`. Both get a note and stay out of the groups.
        if (!pin.function) {
            notes.emplace_back(pin.gpio, fmt::format("{}: its mux field selects no function the chip lists", who));
            continue;
        }
        if (pin.gpio.empty()) {
            notes.emplace_back(pin.pin, fmt::format("{}: {} on a pin without a GPIO name", who, *pin.function));
            continue;
        }
        if (is_gpio_function_name(*pin.function)) {
            if (!reading) {
                ++out.unread;
                notes.emplace_back(pin.gpio, fmt::format("{}: a GPIO whose direction was not read", who));
                continue;
            }
            // A continue in this switch goes on to the next pin; only GpioStep::read reaches the
            // code below it.
            switch (gpio_read_step(reading->lines, reading->gpio, GPIO_GRID_COL_DDR)) {
            case GpioStep::failed:
                ++out.unread;
                notes.emplace_back(pin.gpio, fmt::format("{}: a GPIO whose direction could not be read", who));
                continue;
            case GpioStep::read: break;
            default: continue;  // no direction to tell: not an output we know of
            }
            // A value without a name gives a note, "output" or "out" puts the pin into the group
            // together with its level, and any other direction is left out without a note.
            const std::string& direction = reading->cells[GPIO_GRID_COL_DDR];
            if (direction.empty())
                notes.emplace_back(pin.gpio, fmt::format("{}: a GPIO whose direction no setting of the chip names", who));
            else if (setting_is(direction, {"output", "out"}))
                outputs.pins.emplace(pin.gpio, pad_config(reading, true, out.unread));
            continue;
        }
        // The table behind get_fun_ip is asked only for a function the tree lacks. If neither
        // knows it, the text stays empty and the pin gets a note.
        std::string peripheral;
        if (auto found = peripheral_of.find(*pin.function); found != peripheral_of.end())
            peripheral = found->second;
        else if (auto ip = chip.routes().get_fun_ip(*pin.function))
            peripheral = *ip;
        if (peripheral.empty()) {
            notes.emplace_back(pin.gpio, fmt::format("{}: {} belongs to no peripheral of the chip", who, *pin.function));
            continue;
        }
        // The group is made at its first pin, so none is empty. The key is the name as spelled:
        // two names that differ only in case are two groups, told apart by number below.
        Group& group = by_peripheral[peripheral];
        group.function = ascii_lower(peripheral);
        group.pins.emplace(pin.gpio, pad_config(reading, false, out.unread));
    }

    // Node names, unique and in order; two peripherals whose names fold to
    // the same node name get a number.
    std::vector<Group> groups;
    std::set<std::string> taken{outputs.name};
    // The map's order decides who gets the plain name. "UART0" comes before "uart0" in character
    // order, so they become uart0-pins and uart0-pins-2.
    for (auto& [peripheral, group] : by_peripheral) {
        std::string name = node_name(peripheral) + "-pins";
        for (int n = 2; taken.contains(name); ++n) name = fmt::format("{}-pins-{}", node_name(peripheral), n);
        taken.insert(name);
        group.name = name;
        groups.push_back(std::move(group));
    }
    if (!outputs.pins.empty()) groups.push_back(std::move(outputs));
    // Must come before the labels are given, since those are numbered in this order.
    std::sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.name < b.name; });
    // Labels fold more than node names do ("spi-9-pins" and "spi_9-pins"
    // are both "spi_9_pins"), and dtc refuses a label given twice: they are
    // made unique on their own, in the order of the nodes. The root's
    // "pinctrl" is taken already.
    std::set<std::string> labels{"pinctrl"};
    for (Group& group : groups) {
        std::string label = label_of(group.name);
        // '-' sorts before '_', so spi-9-pins keeps the label spi_9_pins and spi_9-pins gets
        // spi_9_pins_2.
        for (int n = 2; labels.contains(label); ++n) label = fmt::format("{}_{}", label_of(group.name), n);
        labels.insert(label);
        group.label = std::move(label);
    }
    // Stable, so several notes for one GPIO stay in the order of the pins passed in.
    std::stable_sort(notes.begin(), notes.end(),
                     [](const auto& a, const auto& b) { return PinOrder{}(a.first, b.first); });

    std::string& text = out.text;
    text += "/*\n";
    text += " * Pin state read from a live board: the function of every routed pin and\n";
    text += " * the pad settings of those pins and of the GPIOs left driving an output.\n";
    text += " *\n";
    text += fmt::format(" * Chip:  {}\n", comment_text(origin.chip));
    text += fmt::format(" * Board: {}\n", comment_text(origin.board.empty() ? "unknown" : origin.board));
    text += fmt::format(" * Read:  {}\n", utc_iso8601(origin.time));
    text += fmt::format(" * Tool:  {}\n", comment_text(origin.tool));
    text += " *\n";
    text += " * Include it after a root that holds the node labelled \"pinctrl\".\n";
    text += " */\n\n";
    text += "&pinctrl {\n";
    for (const auto& [who, note] : notes) text += "\t" + comment(note) + "\n";
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const Group& group = groups[i];
        // The blank line separates entries: the first group gets one only if notes stand above it.
        if (i > 0 || !notes.empty()) text += "\n";
        append_group(text, group);
        // Taken from the map, where a GPIO stands once per group, so the count matches the names
        // printed.
        out.pins += group.pins.size();
    }
    text += "};\n";
    out.groups = groups.size();
    return out;
}

}  // namespace lumaro
