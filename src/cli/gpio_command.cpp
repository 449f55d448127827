// gpio: one GPIO's settings read as the GPIO page's Read does, or written as
// its property dialog does.
#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/gpio_keys.h"
#include "cli/json_output.h"
#include "device/batched_reads.h"
#include "device/board_access.h"
#include "device/device.h"
#include "device/every_gpio.h"
#include "device/iomux_read.h"
#include "device/supply_check.h"
#include "model/ascii.h"
#include "model/gpio_names.h"
#include "model/open_chip.h"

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

// gpio --all: every GPIO as one read of each gives it, in a few large
// batches, beside the ball that carries it and the function its IOMUX field
// selects (read as read-iomux reads it). Everything is printed; a failure
// empties the cells it hits, and the first one is the run's failure.
std::string gpio_all_command(const Options& options, Session& session, Output& out) {
    const std::unique_ptr<OpenChip> chip = session.open_chip(options.chip);
    const ChipValue& op = chip->gpio_op_data();

    auto device = session.connect(options.chip);
    std::string first_failure;
    std::vector<PinFunction> pins;
    try {
        const RegisterValues values = read_iomux_registers(*device, chip->iomux_register(), {[](std::string) {}, {}, {}});
        pins = pin_functions(chip->pins(), chip->iomux(), values);
    } catch (const std::exception& e) {
        first_failure = failure_text("Failed to read IOmux", e.what());
    }
    const std::vector<GpioReading> readings =
        read_every_gpio(*device, op, board_register_access(device.get(), nullptr, "lumaro-cli"));

    // The first pin that carries each GPIO, found once rather than by a walk
    // of every pin for every GPIO.
    std::unordered_map<std::string_view, const PinFunction*> first_pin;
    for (const PinFunction& p : pins) first_pin.try_emplace(p.gpio, &p);

    std::vector<GpioRow> rows;
    for (const GpioReading& reading : readings) {
        GpioRow row{{reading.gpio, reading.cells, {}, {}}, {}, {}};
        for (const std::string& line : reading.lines)
            if (gpio_line_failed(line)) row.reading.errors.push_back(line);
        if (first_failure.empty() && !row.reading.errors.empty())
            first_failure = failure_text("Read Done, but some reads failed", row.reading.errors.front());
        // The first pin that carries the GPIO; its function only when the
        // IOMUX field selects a known one.
        if (auto pin = first_pin.find(reading.gpio); pin != first_pin.end()) {
            row.ball = pin->second->pin;
            row.function = pin->second->function.value_or("");
        }
        rows.push_back(std::move(row));
    }

    out.document(gpio_rows_json(rows));
    std::vector<TextRow> table{{"GPIO", "Ball", "Function", "Pull", "Drive", "Schmitt", "Direction", "Level", "Vsel", "Input"}};
    for (const GpioRow& row : rows) {
        const GpioRowCells& cells = row.reading.cells;
        table.push_back({row.reading.gpio, row.ball, row.function, cells[GPIO_GRID_COL_PULL], cells[GPIO_GRID_COL_DS],
                         cells[GPIO_GRID_COL_SMT], cells[GPIO_GRID_COL_DDR], cells[GPIO_GRID_COL_DR],
                         cells[GPIO_GRID_COL_VSEL], cells[GPIO_GRID_COL_READ]});
    }
    out.table(table);
    return first_failure;
}

}  // namespace

std::string gpio_command(const Options& options, Session& session, Output& out) {
    if (options.all) return gpio_all_command(options, session, out);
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
                                                     *op, result.gpio, vsel_wanted);
        if (!supply.late.empty()) session.warn("Warning: " + supply.late);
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
        session.disconnect_after_writes(*device);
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
