#pragma once
// The pad settings of every GPIO, read from the board into a snapshot of its
// IOMUX: the one step behind the window's Save Board Snapshot and Compare with
// Snapshot and the command line's snapshot save and diff.
#include <string>
#include <vector>

#include "device/every_gpio.h"
#include "model/board_snapshot.h"

namespace lumaro {

struct PadRead {
    // The lines of the steps that failed on the board; their settings are
    // left out of the snapshot.
    std::vector<std::string> failures;
    bool stopped = false;  // progress ended the work: the snapshot has no pad settings
};

// Fills snapshot.gpios from every GPIO of the chip description (none for a
// chip without gpio_op_data), in read_every_gpio's batches.
PadRead read_pad_settings(BoardSnapshot& snapshot, Device& device, const ChipValue& chip, const RegisterAccess& io,
                          const GpioProgress& progress = {}, std::size_t batch_words = kEveryGpioBatchWords);

}  // namespace lumaro
