// The commands that need neither the IOMUX tables nor a GPIO, and the
// dispatch of all of them.
#include "cli/commands.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <map>

#include <fmt/format.h>

#include "cli/failure.h"
#include "cli/json_output.h"
#include "device/batched_reads.h"
#include "device/adb_device.h"
#include "device/board_word.h"
#include "device/board_writer.h"
#include "device/claim_check.h"
#include "device/connect.h"
#include "model/hex.h"
#include "model/io_domain.h"
#include "model/io_voltage.h"
#include "model/open_chip.h"
#include "model/paths.h"
#include "xlsx/gpio_workbook.h"

namespace lumaro::cli {

namespace {

// An address or a value as `io` takes it: 0x hexadecimal, or decimal.
uint32_t number(const std::string& text, const char* what) {
    // Whatever standard exception parse_auto_base throws becomes one UsageError naming the
    // operand, so callers need not know the parser's exception types.
    try {
        return parse_auto_base(text);
    } catch (const std::exception&) {
        throw UsageError(fmt::format("{} is a 32-bit number (0x... or decimal), not '{}'", what, text));
    }
}

std::string chips_command(const Options&, Session& session, Output& out) {
    const std::vector<std::string> names = session.chips().names();
    out.document(chips_json(names));
    for (const std::string& name : names) out.line(name);
    return {};
}

std::string devices_command(const Options&, Session& session, Output& out) {
    std::vector<AdbDevice::Board> boards;
    try {
        boards = AdbDevice::ListBoards(session.program_dir());
    } catch (const std::exception& e) {
        // Listing does not go through session.connect, so a request of type ADB is made up here
        // just to have the failure worded by the connect code.
        ConnectRequest request;
        request.type = DEVICE_ADB;
        throw Failure(connect_failure_text(connect_failure(e.what(), request)));
    }
    out.document(devices_json(boards));
    std::vector<TextRow> rows;
    for (const auto& b : boards) rows.push_back({b.serial, b.state});
    out.table(rows);
    return {};
}

std::string read_command(const Options& options, Session& session, Output& out) {
    // Parsed before connecting, so a mistyped address fails without touching a board.
    const uint32_t address = number(options.operands[0], "ADDR");
    auto device = session.connect(options.chip);
    uint32_t value = 0;
    try {
        value = read_board_word(device.get(), address);
    } catch (const std::exception& e) {
        throw Failure("Read failed", e.what());
    }
    out.document(register_json(address, value));
    out.line(fmt::format("0x{:08x}", value));
    return {};
}

std::string write_command(const Options& options, Session& session, Output& out) {
    const uint32_t address = number(options.operands[0], "ADDR");
    const uint32_t value = number(options.operands[1], "VALUE");
    // With the chip the word can be read as IOMUX fields, and a pin a kernel
    // driver holds is not taken from it unasked. A debugger's board has no
    // kernel to ask; without a chip nothing is known.
    std::unique_ptr<OpenChip> chip;
    // Opened before the connection, so a description that cannot be opened stops the command with
    // the board untouched. chip stays null for a debugger or without a chip name, and the claim
    // check below is then skipped.
    if (!options.chip.empty() && session.device_type() == DEVICE_ADB) chip = session.open_chip(options.chip);
    auto device = session.connect(options.chip);
    // A raw word names no field, so there is nothing to compare it with:
    // journalled, not read back.
    CommandWriter writing(options, session, false);
    try {
        if (chip) {
            // Has to come before the write: it is given the pending address and value, and an
            // exception from it leaves the word unwritten and is reported as "Write failed".
            const RemuxCheck claims = confirm_remux(*device, writing.writer, chip->signals(), chip->iomux(), {{address, value}});
            if (!claims.note.empty()) session.warn("Note: " + claims.note);
        }
        writing.writer.write(*device, {address, value, 0, {}, "lumaro-cli", fmt::format("write 0x{:08x}", value)});
    } catch (const std::exception& e) {
        throw Failure("Write failed", e.what());
    }
    // Reached only after a write that did not throw; a failed one has left through the Failure
    // above.
    session.disconnect_after_writes(*device);
    out.document(register_json(address, value));
    return {};
}

// One tree row per regulator or consumer, indented by its depth.
void tree_rows(const RegulatorNode& node, const std::vector<std::string>& columns, std::size_t depth,
               std::vector<TextRow>& rows) {
    // Rows come out parent first. Column 0 is the name, indented two spaces a level, so the values
    // start at column 1; a node at depth 2 gets four spaces.
    TextRow row{std::string(depth * 2, ' ') + node.name()};
    for (std::size_t c = 1; c < columns.size(); ++c) row.push_back(node.value(columns[c]));
    rows.push_back(std::move(row));
    for (const auto& child : node.children()) tree_rows(*child, columns, depth + 1, rows);
}

// The voltage each IO domain of the chip is set to, read from the board; an
// empty listing when the chip selects its IO voltages by itself.
VselListing read_vsel(const ChipValue& chip, Device& device) {
    const ChipValue* op_data = chip.contains("gpio_op_data") ? &chip.at("gpio_op_data") : nullptr;
    // op_data may be null here; it is dereferenced only after has_vsel_data has accepted it.
    if (!chip.contains("power_domain") || !has_vsel_data(op_data)) return {};
    const ChipValue& domains = chip.at("power_domain");
    // list_vsel runs twice. The first run only collects the addresses it asks for, BatchedWords
    // takes them together, and the second run gets its values from those words. Both must be given
    // the same tables, or the second could ask for an address that was not collected.
    const BatchedWords words(device, addresses_read([&](const WordReader& dry) { list_vsel(domains, *op_data, dry); }));
    return list_vsel(domains, *op_data, words.reader());
}

std::string power_tree_command(const Options& options, Session& session, Output& out) {
    // Asked before connecting: there is no point in starting a server.
    if (session.device_type() == DEVICE_OPENOCD) throw Failure("OpenOCD did not support to get regulator summary");
    const ChipValue* chip = options.chip.empty() ? nullptr : &session.chip(options.chip);
    auto device = session.connect(options.chip);
    std::shared_ptr<RegulatorTree> tree;
    std::string why;
    // A throw and a null tree end in the same Failure; only the throw supplies a reason, otherwise
    // why is empty.
    try {
        tree = device->GetPowerTree();
    } catch (const std::exception& e) {
        why = e.what();
    }
    if (!tree) throw Failure("Failed to get power tree", why);
    for (const std::string& row : tree->unread_rows)
        session.warn("Warning: a row of the regulator summary could not be read, so the tree may be wrong: " + row);
    const std::vector<SupplyRow> supplies = supply_rows(tree->root());
    // Without a chip this stays empty, so check_io_voltages gets no selected rows. An error in it
    // is held back until the end, so the tables still come out.
    VselListing selected;
    if (chip) selected = read_vsel(*chip, *device);
    const std::vector<VoltageVerdict> verdicts = check_io_voltages(supplies, selected.rows);
    const std::optional<UncheckedDomains> unchecked = unchecked_io_domains(tree->root());
    const std::string unchecked_text =
        unchecked ? unchecked_io_domains_text(*unchecked, kUnnamedDomainsFormat, kNoDomainsText) : std::string();
    out.document(power_json(*tree, supplies, verdicts, unchecked_text));

    const std::vector<std::string>& columns = tree->root().headers;
    // The headers form the first row. The root itself is not printed; its children start at depth
    // 0.
    std::vector<TextRow> rows{TextRow(columns.begin(), columns.end())};
    for (const auto& child : tree->root().children()) tree_rows(*child, columns, 0, rows);
    out.table(rows);
    out.line("");
    std::vector<TextRow> supply_table{{"Domain", "Supply", "Voltage"}};
    // Heading and rows must grow together: three cells without a chip, five with one.
    if (chip) supply_table.front().insert(supply_table.front().end(), {"Vsel", "Check"});
    for (const SupplyRow& s : supplies) {
        supply_table.push_back({s.domain, s.supply, s.voltage});
        if (!chip) continue;
        // Domains are matched by name. One with no verdict gets an empty Vsel and a dash, which
        // keeps it apart from both ok and MISMATCH.
        auto verdict = std::find_if(verdicts.begin(), verdicts.end(),
                                    [&](const VoltageVerdict& v) { return v.domain == s.domain; });
        supply_table.back().push_back(verdict == verdicts.end() ? "" : verdict->selected);
        supply_table.back().push_back(verdict == verdicts.end() ? "-" : verdict->fits ? "ok" : "MISMATCH");
    }
    out.table(supply_table);
    // An empty table must not read as "no mismatch".
    if (unchecked) {
        out.line("");
        out.line(unchecked_text, true);
    }
    // The exchange below puts a blank line before the first mismatch only, and none is printed
    // when every verdict fits.
    bool first = true;
    for (const VoltageVerdict& v : verdicts) {
        if (v.fits) continue;
        session.found_differences();
        if (std::exchange(first, false)) out.line("");
        out.line(voltage_mismatch_text(kVoltageMismatchFormat, v), true);
    }
    // Returned instead of thrown, since the document and the tables have already been handed to
    // out.
    if (selected.error) return "Read Vsel failed: " + *selected.error;
    return {};
}

std::string export_gpio_command(const Options& options, Session& session, Output& out) {
    const ChipValue& chip = session.chip(options.chip);
    const std::filesystem::path output = path_from_utf8(options.operands[0]);
    const std::filesystem::path template_path = session.program_dir() / "template.xlsx";
    std::string why;
    // Any status but GPIO_XLS_OK ends the command before the document is written, with why as the
    // detail.
    if (export_gpio_workbook(template_path, output, chip, &why) != GPIO_XLS_OK)
        throw Failure("Failed to export GPIO settings", why);
    out.document(export_json(output.string()));
    return {};
}

}  // namespace

// The commands in this file return an empty string on success; power-tree alone may return text,
// for a Vsel error that did not stop its output. Their other failures leave as exceptions.
std::string run_command(const Options& options, Session& session, Output& out) {
    using Command = std::function<std::string(const Options&, Session&, Output&)>;
    // Built on the first call and kept. A new command is reachable only once its exact name is
    // listed here.
    static const std::map<std::string, Command, std::less<>> table{
        {"chips", chips_command},
        {"devices", devices_command},
        {"read", read_command},
        {"write", write_command},
        {"read-iomux", read_iomux_command},
        {"check-iomux", check_iomux_command},
        {"gpio", gpio_command},
        {"power-tree", power_tree_command},
        {"snapshot", snapshot_command},
        {"export-gpio", export_gpio_command},
        {"pins", pins_command},
        {"export-dts", export_dts_command},
    };
    auto it = table.find(options.command);
    if (it == table.end()) throw UsageError("unknown command '" + options.command + "'");
    return it->second(options, session, out);
}

}  // namespace lumaro::cli
