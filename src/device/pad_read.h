#pragma once
// Every GPIO's pad read for the device-tree export, as the GPIO page reads
// one; the window and lumaro-cli share it.
#include <string>
#include <vector>

#include "device/every_gpio.h"
#include "model/pinctrl_dts.h"

namespace lumaro {

// Reads every GPIO of gpio_op_data (reads only: nothing is written).
std::vector<PadReading> read_every_pad(Device& device, const ChipValue& gpio_op_data, const GpioProgress& progress = {});

// The first failed line of a GPIO whose every step failed: the board did not
// answer for it (gone, or never there), so a fragment would be mostly holes.
// Empty when each GPIO had at least one step answered.
std::string unanswered_pad(const std::vector<PadReading>& pads);

}  // namespace lumaro
