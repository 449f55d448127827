// gpio: one GPIO's settings read as the GPIO page's Read does, or written as
// its property dialog does.
#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/gpio_keys.h"
#include "cli/json_output.h"
#include "device/batched_reads.h"
#include "device/board_access.h"
#include "device/device.h"
#include "device/supply_check.h"
#include "model/ascii.h"
#include "model/gpio_names.h"

namespace lumaro::cli {

namespace {

// The GPIO page's row name: the member name as listed, or a GPIO function
// name of it in any letter case ("GPIO0_A1" for "gpio0a1").
std::string find_gpio(const ChipValue& gpio_op_data, const std::string& wanted, const std::string& chip) {
    auto members = gpio_op_data.find("members");
    if (members != gpio_op_data.end() && members->is_array()) {
        const std::string member = gpio_member_name(ascii_lower(wanted));
        for (const ChipValue& m : *members) {
            if (!m.is_string()) continue;
            const std::string& name = m.get<std::string>();
            if (name == wanted || name == member) return name;
        }
    }
    throw Failure("No such GPIO", wanted + " is not a GPIO of " + chip);
}

// The settings to write, each spelt as the chip offers it (the dialog's
// lists); the letter case of the command line does not matter.
GpioProperties chosen_settings(const Options& options, const ChipValue& gpio_op_data, const std::string& gpio) {
    const GpioPropertyLists lists = gpio_property_lists(gpio_op_data, gpio);
    GpioProperties chosen;
    for (const auto& [key, value] : options.sets) {
        const GpioProperty property = *gpio_property_of_key(key);
        const auto& offered = lists[property];
        const std::string wanted = ascii_lower(value);
        auto it = std::find_if(offered.begin(), offered.end(),
                               [&wanted](const std::string& name) { return ascii_lower(name) == wanted; });
        if (it == offered.end()) {
            std::string names;
            for (const std::string& name : offered) names += (names.empty() ? "" : ", ") + name;
            throw Failure("Invalid " + key + " value",
                          value + (offered.empty() ? " (" + gpio + " offers none)" : " (" + gpio + " offers " + names + ")"));
        }
        chosen[property] = *it;
    }
    return chosen;
}

// A write line that says its setting was not written.
bool write_line_failed(const std::string& line) {
    return gpio_line_failed(line) || line.ends_with("data is not existed");
}

}  // namespace

std::string gpio_command(const Options& options, Session& session, Output& out) {
    const ChipValue& chip = session.chip(options.chip);
    auto op = chip.find("gpio_op_data");
    if (op == chip.end()) throw Failure("Failed to open project", "the chip description has no gpio_op_data");
    GpioResult result;
    result.gpio = find_gpio(*op, options.operands[0], options.chip);
    const bool write = !options.sets.empty();
    const GpioProperties chosen = write ? chosen_settings(options, *op, result.gpio) : GpioProperties{};

    auto device = session.connect(options.chip);
    CommandWriter writing(options, session, session.verify_writes());
    const std::string& vsel_wanted = chosen[GPIO_PROP_VSEL];
    if (!vsel_wanted.empty() && gpio_has_vsel_records(*op, result.gpio)) {
        const SupplyCheck supply = check_vsel_supply(*device, chip.contains("power_domain") ? chip.at("power_domain")
                                                                                             : ChipValue::empty_object(),
                                                     result.gpio, vsel_wanted);
        if (!supply.note.empty()) session.warn("Note: " + supply.note);
        if (supply.question) {
            try {
                writing.writer.confirm(*supply.question);  // --force: a warning line
            } catch (const WriteRefused& e) {
                Session::disconnect(*device);
                throw Failure("Modify failed", std::string(e.what()) + " Nothing was written (--force writes all the same).");
            }
        }
    }
    auto refused = std::make_shared<std::string>();
    RegisterAccess io =
        board_register_access(device.get(), &writing.writer, "lumaro-cli", {}, NotTaken::fails, refused);
    std::vector<std::string> lines;
    if (write) {
        GpioProperties causes;
        lines = write_gpio_port(*op, result.gpio, chosen, io, result.cells, &causes);
        // A refused write is the reason the command failed: it comes first.
        if (!refused->empty()) result.errors.push_back(*refused);
        for (int p = 0; p < GPIO_PROP_COUNT; ++p)
            if (!causes[p].empty() && causes[p] != *refused)
                result.causes.emplace_back(std::string(kGpioKeys[gpio_property_column(static_cast<GpioProperty>(p))]),
                                           causes[p]);
        for (const std::string& line : lines)
            if (write_line_failed(line)) result.errors.push_back(line);
        // The voltage writes mark no line when they fail: the cell tells.
        const std::string& vsel = chosen[GPIO_PROP_VSEL];
        // The step's line only says the data is missing; say what that means.
        if (!vsel.empty() && !gpio_has_vsel_records(*op, result.gpio))
            result.causes.emplace_back("vsel", "its IO domain sets its voltage by itself: " + options.chip +
                                                   " has no voltage-select register for " + result.gpio);
        if (!vsel.empty() && result.cells[GPIO_GRID_COL_VSEL] != vsel &&
            std::none_of(lines.begin(), lines.end(), [](const std::string& l) { return l.find("set vsel failed") != std::string::npos; }))
            result.errors.push_back(result.gpio + "    set vsel as " + vsel + " failed");
        if (std::string why = Session::disconnect(*device); !why.empty()) result.errors.push_back(why);
    } else {
        lines = read_gpio_port_batched(*device, *op, result.gpio, io, result.cells);
        for (const std::string& line : lines)
            if (gpio_line_failed(line)) result.errors.push_back(line);
    }

    out.document(gpio_json(result));
    for (const std::string& line : lines) out.line(line);
    out.line("");
    std::vector<TextRow> rows;
    for (std::size_t c = 0; c < kGpioKeys.size(); ++c)
        if (!result.cells[c].empty()) rows.push_back({std::string(kGpioKeys[c]), result.cells[c]});
    out.table(rows);

    if (result.errors.empty()) return {};
    std::string failure = failure_text(write ? "Modify failed" : "Read Done, but some reads failed", result.errors.front());
    for (const auto& [key, cause] : result.causes) failure += fmt::format("\n{} {}: {}", result.gpio, key, cause);
    return failure;
}

}  // namespace lumaro::cli
