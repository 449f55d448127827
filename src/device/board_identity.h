#pragma once
// Whether the connected board carries the open chip: read from the board
// right after it is connected (and halted, through the debugger).
#include <string>

#include "device/device.h"
#include "model/chip_identity.h"

namespace lumaro {

// The device tree's compatible strings over ADB, the identity register over
// the debugger. Never throws: a read that fails gives an unknown verdict
// that says why.
IdentityCheck check_board_identity(Device& device, const std::string& chip, const ChipIdentity& identity);

}  // namespace lumaro
