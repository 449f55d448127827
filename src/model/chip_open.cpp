#include "model/chip_open.h"

#include <cstdint>
#include <string_view>

#include <fmt/format.h>

#include "model/ascii.h"
#include "model/setting_record.h"

namespace lumaro {

namespace {

// Walks the whole description once; a path is spelled out only for a
// problem, so a sound chip costs no more than a scan of its strings. Finds
// control characters, and with records set, register records whose address
// or (below gpio_op_data) setting value text is no number: that text goes
// into `io` commands as it stands.
class TextProblems {
public:
    TextProblems(size_t limit, bool records) : _limit(limit), _records(records) {}

    void walk(const ChipValue& value) {
        if (full()) return;
        if (_records && value.is_object()) check_record(value);
        if (full()) return;
        if (value.is_string()) {
            if (has_control_char(value.str()))
                add(fmt::format("the text \"{}\" holds a control character", escape_controls(value.str())));
        } else if (value.is_object()) {
            for (const auto& [name, member] : value.items()) {
                _path.push_back({name, 0});
                if (has_control_char(name)) add("the name holds a control character");
                walk(member);
                _path.pop_back();
                if (full()) return;
            }
        } else if (value.is_array()) {
            for (size_t i = 0; i < value.size() && !full(); ++i) {
                _path.push_back({{}, i});
                walk(value[i]);
                _path.pop_back();
            }
        }
    }

    std::vector<std::string> take() { return std::move(_out); }

private:
    struct Step {
        std::string_view name;  // empty for an array element
        size_t index;
    };

    bool full() const { return _out.size() >= _limit; }

    // A record names its register by "address", beside "offset" and "length".
    void check_record(const ChipValue& record) {
        auto address = record.find("address");
        if (address == record.end() || !record.contains("offset") || !record.contains("length")) return;
        if (address->is_string()) {
            if (auto problem = record_address_problem(address->str())) return add(*problem, "address");
        }
        if (_path.empty() || _path.front().name != "gpio_op_data") return;
        for (const auto& [name, value] : record.items()) {
            if (name == "address" || name == "offset" || name == "length" || !value.is_string()) continue;
            if (auto problem = record_value_problem(value.str())) return add(*problem, name);
        }
    }

    // "<path>: <what>", the path as the chip checker writes it; member, when
    // given, is one more step below the path.
    void add(std::string_view what, std::string_view member = {}) {
        std::string path;
        for (const Step& step : _path) {
            if (step.name.empty()) {
                path += fmt::format("[{}]", step.index);
            } else {
                if (!path.empty()) path += '.';
                path += escape_controls(step.name);
            }
        }
        if (!member.empty()) path += (path.empty() ? "" : ".") + escape_controls(member);
        _out.push_back(fmt::format("{}: {}", path.empty() ? "(document)" : path, what));
    }

    size_t _limit;
    bool _records;
    std::vector<Step> _path;
    std::vector<std::string> _out;
};

}  // namespace

std::vector<std::string> control_character_problems(const ChipValue& chip, size_t limit) {
    TextProblems found(limit, false);
    found.walk(chip);
    return found.take();
}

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
    // Names reach the pages, the journal and the replay script; addresses
    // and values the `io` commands too.
    TextProblems found(1, true);
    found.walk(chip);
    if (auto problems = found.take(); !problems.empty()) return problems.front();
    return std::nullopt;
}

}  // namespace lumaro
