// read-iomux and check-iomux: the IOMUX registers of the board, what they
// route, and the mode select of the routed peripherals.
#include <filesystem>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/json_output.h"
#include "device/batched_reads.h"
#include "device/board_access.h"
#include "device/claim_check.h"
#include "device/iomux_read.h"
#include "device/pad_snapshot.h"
#include "model/board_snapshot.h"
#include "model/chip_file.h"
#include "model/iomux_tree.h"
#include "model/log.h"
#include "model/open_chip.h"
#include "model/paths.h"

namespace lumaro::cli {

namespace {

// Shared by the three commands below, so a failed register read ends each of them with the same
// message. The callback receives the text of the reading; a caller that wants none passes an empty
// lambda.
RegisterValues read_registers(Device& device, const ChipValue& iomux_register, const std::function<void(std::string)>& line) {
    try {
        return read_iomux_registers(device, iomux_register, {line, {}, {}});
    } catch (const std::exception& e) {
        throw Failure("Failed to read IOmux", e.what());
    }
}

}  // namespace

// The registers are read once, and the pin functions are worked out from that reading, so the
// document and the table describe the same state of the board.
std::string read_iomux_command(const Options& options, Session& session, Output& out) {
    const std::unique_ptr<OpenChip> chip = session.open_chip(options.chip);

    auto device = session.connect(options.chip);
    IomuxReading reading;
    reading.registers = read_registers(*device, chip->iomux_register(), [&](std::string line) { out.line(line); });
    reading.pins = pin_functions(chip->pins(), chip->iomux(), reading.registers);

    out.document(iomux_json(reading));
    // The owners appear only in the text table, so a JSON run ends here and never asks the board
    // for its claims.
    if (out.json()) return {};
    // The kernel's claims as the Pin page's Owner column: only on a board
    // that has them, and a board that cannot tell has no owners.
    PinClaims claims;
    // A failure here costs only the Owner column: claims stays empty, the cause goes to the debug
    // log, and the pins are still printed.
    try {
        claims = read_pin_claims(*device);
    } catch (const std::exception& e) {
        LOG_DEBUG("{}", e.what());
    }
    out.line("");
    // The heading and the rows test the same claims.empty(), which keeps them equally wide: four
    // cells with owners, three without. Change one test and the other must follow.
    std::vector<TextRow> rows{{"Pin", "IO Number", "Function"}};
    if (!claims.empty()) rows[0].push_back("Owner");
    for (const PinFunction& p : reading.pins) {
        rows.push_back({p.pin, p.gpio, p.function.value_or("-")});
        if (claims.empty()) continue;
        const PinClaim* claim = claims.find(p.gpio);
        // A pin without a claim record and one whose record is unclaimed both show "-", so the row
        // keeps its fourth cell.
        rows.back().push_back(claim && claim->claimed() ? claim->owner_text() : "-");
    }
    out.table(rows);
    return {};
}

// The tree the IOmux page shows after Read IOmux, walked as Check Device
// IOmux walks it. A mode-select register that cannot be read marks its own
// peripheral's line; the walk goes on and the run ends with status 1.
std::string check_iomux_command(const Options& options, Session& session, Output& out) {
    const std::unique_ptr<OpenChip> chip = session.open_chip(options.chip);
    const ChipValue* ip_mode_sel = chip->ip_mode_sel();
    std::vector<TreeNode> tree;
    // Built before connecting: a chip description that gives no tree fails without needing a
    // board.
    try {
        tree = peripheral_tree(chip->ip(), chip->routes());
    } catch (const std::exception& e) {
        throw Failure("Failed to open project", e.what());
    }

    auto device = session.connect(options.chip);
    const RegisterValues values = read_registers(*device, chip->iomux_register(), [](std::string) {});
    // Applies the board's routing to the tree. It has to come before both walks below, since each
    // takes the tree as it stands then.
    tick_board_read(tree, chip->routes(), chip->iomux(), values);

    CheckResult result;
    // A first run of the same check, with a reader that gathers the addresses it asks for and a
    // report that goes nowhere, so that the words can be fetched in batches. Both runs must get
    // the same tree and ip_mode_sel, or the gathered addresses would not match what the real check
    // asks for. Nothing is emitted here, so no mismatch is counted twice.
    const BatchedWords words(*device, addresses_read([&](const WordReader& dry) {
        check_mode_config(tree, ip_mode_sel, dry, [](const ReportLine&) {});
    }));
    // Records the failure with its address, padded to eight digits (0xFF10 shows as 0x0000FF10),
    // then throws it on so that the walk learns of it too. The record is what makes the run end as
    // failed even when the walk carries on.
    auto read = [&](uint32_t address) {
        try {
            return words(address);
        } catch (const std::exception& e) {
            result.errors.push_back(fmt::format("reading 0x{:08X}: {}", address, e.what()));
            throw;
        }
    };
    // A mismatch is told to the session and not added to result.errors: the check did its work,
    // and what it found is a difference, not a failure.
    auto emit = [&](const ReportLine& line) {
        if (line.mismatch) session.found_differences();
        result.report.push_back(line);
        out.line(line.text, line.red);
    };
    // An exception that gets out of the walk ends it, but the lines reported so far are kept and
    // the document is still printed.
    try {
        check_mode_config(tree, ip_mode_sel, read, emit);
    } catch (const std::exception& e) {
        result.errors.push_back(e.what());
    }
    out.document(check_json(result));
    // The message names the first error only; the document above holds them all.
    return result.errors.empty() ? std::string() : failure_text("Check IOmux failed", result.errors.front());
}

// snapshot save|diff: the board's IOMUX state and every GPIO's pad settings
// kept in a file, and what changed on the board since.
std::string snapshot_command(const Options& options, Session& session, Output& out) {
    // Needs two operands, the action and the file. The action is checked before the file or the
    // board is touched.
    const std::string& action = options.operands[0];
    if (action != "save" && action != "diff")
        throw UsageError("snapshot takes save or diff, not '" + action + "'");
    const std::filesystem::path file = path_from_utf8(options.operands[1]);
    // Tells the two actions apart from here on: empty means save, filled means diff.
    std::optional<BoardSnapshot> saved;
    if (action == "diff") {
        // Asked before connecting: a file that cannot be compared needs no board.
        std::string why;
        std::optional<std::string> bytes = read_file_bytes(file, &why, kMaxSnapshotBytes);
        if (!bytes) throw Failure("Failed to read the snapshot", file.string() + ": " + why);
        try {
            saved = snapshot_from_text(*bytes);
        } catch (const std::exception& e) {
            throw Failure("Failed to read the snapshot", file.string() + ": " + e.what());
        }
        // Checked before the pads and registers are read, as the saved state can only be held
        // against the same chip.
        if (saved->chip != options.chip) throw Failure("The snapshot is of another chip", saved->chip);
    }
    const std::unique_ptr<OpenChip> chip = session.open_chip(options.chip);

    auto device = session.connect(options.chip);
    const RegisterValues values = read_registers(*device, chip->iomux_register(), [](std::string) {});
    BoardSnapshot now = chip->snapshot(options.chip, values);
    now.board = session.board_json();
    // Pads are compared only when the snapshot kept them.
    if (!saved || saved->gpios) {
        // No writer is passed: both actions only read the board.
        RegisterAccess io = board_register_access(device.get(), nullptr, "lumaro-cli", {}, NotTaken::fails);
        const PadRead pads = read_pad_settings(now, *device, session.chip(options.chip), io);
        if (!pads.failures.empty()) {
            const char* what = saved ? "Failed to compare with the snapshot" : "Failed to save the snapshot";
            std::string cause = pads.failures.front();
            // The count leaves out the step already quoted: three failures give the first one and
            // "(and 2 more steps)".
            if (pads.failures.size() > 1) cause += fmt::format(" (and {} more steps)", pads.failures.size() - 1);
            throw Failure(what, cause + (saved ? "" : "; nothing was written"));
        }
    }

    // Reached only when no pad step failed, so a partial reading never replaces an earlier
    // snapshot.
    if (!saved) {
        std::string why;
        if (!write_file_atomically(file, snapshot_json(now).dump(2) + "\n", &why))
            throw Failure("Failed to save the snapshot", file.string() + ": " + why);
        const std::size_t gpios = now.gpios ? now.gpios->size() : 0;
        out.document({{"snapshot", file.string()}, {"registers", now.registers.size()}, {"pins", now.pins.size()},
                      {"gpios", gpios}});
        out.line(fmt::format("Saved {}'s board state to {}: {} IOMUX registers, {} pins, {} GPIOs' pad settings",
                             options.chip, file.string(), now.registers.size(), now.pins.size(), gpios));
        return {};
    }
    // The saved state goes first and the board's present state second.
    const SnapshotDiff diff = diff_snapshots(*saved, now, &chip->iomux());
    if (!diff.settings_compared)
        session.warn("Note: " + file.string() + " holds no pad settings (an older snapshot): only the IOMUX is compared");
    // Differences go to the session, and the returned message stays empty: a changed board is not
    // a failed run.
    if (!diff.empty()) session.found_differences();
    out.document(diff_json(diff));
    for (const std::string& line : diff_lines(diff)) out.line(line);
    return {};
}

}  // namespace lumaro::cli
