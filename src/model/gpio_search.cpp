#include "model/gpio_search.h"

#include <array>
#include <memory>
#include <vector>

#include "model/ascii.h"
#include "model/gpio_names.h"
#include "model/gpio_port.h"
#include "model/io_command_line.h"
#include "model/setting_record.h"
#include "model/user_pattern.h"

namespace lumaro {

const std::string_view HELP_MSG =
    "\n"
    "    ***********GPIO Command Help***********\n"
    "    gpio [mux|pull|ds|smt|ddr|dr|ext]\n"
    "    examples:\n"
    "    1.gpio0a0 //show all of io commands for gpio0a0\n"
    "    2.gpio0a0 mux //show io command about set gpio0a0 iomux \n"
    "    3.gpio0a0 pull //show io command about set gpio0a0 pull\n"
    "    4.gpio0a0 ds //show io command about set gpio0a0 drive strength\n"
    "    5.gpio0a0 smt //show io command about set gpio0a0 schmitt\n"
    "    6.gpio0a0 ddr //show io command about set gpio0a0 direction\n"
    "    7.gpio0a0 dr //show io command about set gpio0a0 output low or high\n"
    "    8.gpio0a0 ddr|dr//show ddr and dr result for gpio0a0\n"
    "    9.gpio0a0 ext //show io command about read gpio0a0 value in input mode\n"
    "    \n"
    "    gpio name can support regex\n"
    "    examples:\n"
    "    1.gpio0 //match with start of gpio0\n"
    "    2.gpio0[a-c] //match with start of gpio0a|gpio0b|gpio0c\n"
    "    3.gpio[02]a //match with start of gpio0a|gpio2a\n"
    "    4.gpio0.0 //match with gpio0a0|gpio0b0|gpio0c0|gpio0d0\n"
    "    5.gpio0[bd][1-3] //match with gpio0b1|gpio0b2|gpio0b3|gpio0d1|gpio0d2|gpio0d3    \n"
    "    ";

namespace {

constexpr size_t kHeaderWidth = 38;

enum Section { SEC_MUX, SEC_PULL, SEC_DS, SEC_SMT, SEC_DDR, SEC_DR, SEC_EXT, SEC_COUNT };
constexpr std::array<std::string_view, SEC_COUNT> kOptionNames = {"mux", "pull", "ds", "smt", "ddr", "dr", "ext"};

std::vector<std::string_view> split(std::string_view s, char separator) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (size_t at; (at = s.find(separator, start)) != std::string_view::npos; start = at + 1)
        pieces.push_back(s.substr(start, at - start));
    pieces.push_back(s.substr(start));
    return pieces;
}

// Characters, not bytes: the box may hold any text.
size_t utf8_length(std::string_view s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// Addresses and words go into the commands exactly as the chip description
// stores them.
std::string stored_text(const ChipValue& record, std::string_view key) {
    const ChipValue& value = record.at(key);
    return value.is_string() ? value.get<std::string>() : value.dump();
}

std::string io_command(const ChipValue& record, std::string_view value_key) {
    return io_write_command(stored_text(record, "address"), stored_text(record, value_key)) + ";";
}

// One line per setting name: "set <name>: " then `before` and one command per
// record (the array form writes every record).
void add_setting_lines(std::vector<std::string>& lines, const ChipValue& entry, const std::string& before) {
    for (const std::string& name : setting_names(entry)) {
        std::string line = "set " + name + ": " + before;
        for (const ChipValue* record : setting_records(entry)) line += io_command(*record, name);
        lines.push_back(std::move(line));
    }
}

unsigned total_length(const ChipValue& entry) {
    unsigned bits = 0;
    for (const ChipValue* record : setting_records(entry)) bits += record->at("length").get<unsigned>();
    return bits;
}

class GpioCommands {
public:
    GpioCommands(const ChipValue& op, const std::string& gpio, std::vector<std::string>& lines)
        : _op(op), _gpio(gpio), _lines(lines) {}

    void add(Section section) {
        switch (section) {
        case SEC_MUX:
            _lines.emplace_back("//iomux");
            if (const ChipValue* r = record("set_gpio"))
                _lines.push_back("set iomux: " + io_command(*r, "value"));
            else
                _lines.emplace_back("set iomux: no command data");
            break;
        case SEC_PULL:
            settings("//pull", "pull_gpio", "set pull: no command data", {});
            break;
        case SEC_DS:
            settings("//drive strength", "ds_gpio", "set drive strength: no command data", {});
            break;
        case SEC_SMT:
            settings("//schmitt", "schmitt_gpio", "set schmitt: no command data", input_enable_command());
            break;
        case SEC_DDR:
            settings("//direction", "ddr_gpio", "set ddr: no command data", {});
            break;
        case SEC_DR:
            settings("//output low or high", "dr_gpio", "set dr: no command data", direction_output_command());
            break;
        case SEC_EXT:
            _lines.emplace_back("//read gpio input value");
            if (const ChipValue* r = record("gpio_read"))
                _lines.push_back("read gpio: " + io_word_command(stored_text(*r, "address")) + ";");
            else
                _lines.emplace_back("read gpio: no command data");
            break;
        default:
            break;
        }
    }

private:
    const ChipValue* record(std::string_view table) const { return gpio_record(_op, table, _gpio); }

    void settings(const char* comment, std::string_view table, const char* no_data, const std::string& before) {
        _lines.emplace_back(comment);
        if (const ChipValue* r = record(table))
            add_setting_lines(_lines, *r, before);
        else
            _lines.emplace_back(no_data);
    }

    // A one-bit Schmitt field works only with the input enabled, so its
    // commands enable the input first. The array form counts as one bit when
    // its parts together are one bit wide (an array of one such record);
    // wider fields need nothing. Without an input-enable record with an
    // "enable" setting the Schmitt commands stand alone: they are still the
    // commands that set the Schmitt trigger.
    std::string input_enable_command() const {
        const ChipValue* smt = record("schmitt_gpio");
        if (!smt || total_length(*smt) != 1) return {};
        const ChipValue* input = record("input_gpio");
        if (!input || !input->is_object() || !input->contains("enable")) return {};
        return io_command(*input, "enable");
    }

    // An output level shows only in output mode, so each level command is
    // preceded by the direction write to "output". Without a direction record
    // holding an "output" setting the level commands stand alone rather than
    // be hidden: they are still the commands that set the level register.
    std::string direction_output_command() const {
        const ChipValue* ddr = record("ddr_gpio");
        if (!ddr || !ddr->is_object() || !ddr->contains("output")) return {};
        return io_command(*ddr, "output");
    }

    const ChipValue& _op;
    const std::string& _gpio;
    std::vector<std::string>& _lines;
};

std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

}  // namespace

std::string gpio_search_header(std::string_view name) {
    if (name.size() >= kHeaderWidth) return std::string(name);
    size_t fill = kHeaderWidth - name.size();
    size_t left = fill / 2;
    return std::string(left, '=') + std::string(name) + std::string(fill - left, '=');
}

std::optional<std::string> gpio_search_text(const ChipValue* gpio_op_data, std::string_view input) {
    if (!gpio_op_data) return std::nullopt;
    if (utf8_length(input) < 4) return std::nullopt;
    std::string text = ascii_lower(input);
    if (text == "help") return std::string(HELP_MSG);
    if (text.rfind("gpio", 0) != 0) return std::nullopt;

    std::vector<std::string_view> pieces = split(text, ' ');
    std::string pattern(trim(pieces[0]));
    std::array<bool, SEC_COUNT> wanted{};
    if (pieces.size() < 2) {
        wanted.fill(true);
    } else {
        // Two blanks make the option piece empty: no section is wanted.
        for (std::string_view option : split(trim(pieces[1]), '|')) {
            for (size_t s = 0; s < kOptionNames.size(); ++s) {
                if (option == kOptionNames[s]) wanted[s] = true;
            }
        }
    }

    // Both forms of a GPIO's name find it: "gpio0_a3" as "gpio0a3" does.
    std::optional<UserPattern> regex;
    try {
        regex.emplace(gpio_member_name(pattern), UserPattern::Anchor::start);
    } catch (const PatternError&) {
        return std::nullopt;
    }

    std::vector<std::string> names;
    if (auto members = gpio_op_data->find("members"); members != gpio_op_data->end() && members->is_array()) {
        try {
            for (const ChipValue& m : *members) {
                if (m.is_string() && regex->matches(m.str())) names.push_back(m.get<std::string>());
            }
        } catch (const PatternError& e) {
            return "Search stopped: " + e.reason();
        }
    }
    if (names.empty()) return "Not found any gpio can match with " + pattern;

    std::vector<std::string> lines;
    for (const std::string& name : names) {
        lines.push_back(gpio_search_header(name));
        GpioCommands commands(*gpio_op_data, name, lines);
        for (int s = 0; s < SEC_COUNT; ++s) {
            if (wanted[s]) commands.add(static_cast<Section>(s));
        }
    }
    return join_lines(lines);
}

}  // namespace lumaro
