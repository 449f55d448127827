// export-dts: the board's pin state written as a device-tree fragment.
#include <chrono>
#include <filesystem>

#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/json_output.h"
#include "device/iomux_read.h"
#include "device/pad_read.h"
#include "model/atomic_file.h"
#include "model/board_snapshot.h"
#include "model/open_chip.h"
#include "model/paths.h"
#include "model/pinctrl_dts.h"

namespace lumaro::cli {

// Two reads feed the fragment, registers then pads, and both must succeed before the file is
// touched. The texts printed and the document come last, from the finished PinctrlDts.
std::string export_dts_command(const Options& options, Session& session, Output& out) {
    const std::filesystem::path file = path_from_utf8(options.operands[0]);
    const std::unique_ptr<OpenChip> chip = session.open_chip(options.chip);

    auto device = session.connect(options.chip);
    // Taken before the first register is read, so the origin carries the time the reading began,
    // not the time the file was written.
    const auto time = std::chrono::system_clock::now();
    RegisterValues values;
    try {
        // The text handed to the first callback is dropped: the command prints one closing line
        // instead of a reading log.
        values = read_iomux_registers(*device, chip->iomux_register(), {[](std::string) {}, {}, {}});
    } catch (const std::exception& e) {
        throw Failure("Failed to read IOmux", e.what());
    }
    const std::vector<PinFunction> pins = pin_functions(chip->pins(), chip->iomux(), values);
    std::vector<PadReading> pads;
    try {
        pads = read_every_pad(*device, chip->gpio_op_data());
    } catch (const std::exception& e) {
        throw Failure("Failed to read the GPIOs", e.what());
    }
    // A board that stopped answering would leave a file of holes: nothing
    // is written. A single setting that failed is stated in its comment.
    if (std::string line = unanswered_pad(pads); !line.empty()) throw Failure("Failed to read the GPIOs", line);
    // From here on the work needs only what is in memory.
    Session::disconnect(*device);

    const DtsOrigin origin{options.chip, session.board_name(), time, "Lumaro " + session.app_version()};
    const PinctrlDts dts = pinctrl_dts(*chip, pins, pads, origin);
    std::string why;
    // Written before anything is printed, so a failed write never leaves a line claiming success.
    if (!write_file_atomically(file, dts.text, &why))
        throw Failure("Failed to write the device tree", file.string() + ": " + why);

    out.document(dts_json(file.string(), dts));
    out.line(pinctrl_wrote_line(file.string(), dts));
    // Only a warning: the returned message stays empty, so unread settings alone do not fail the
    // run.
    if (dts.unread > 0)
        session.warn(fmt::format("Warning: {} settings could not be read; the file says which in comments", dts.unread));
    return {};
}

}  // namespace lumaro::cli
