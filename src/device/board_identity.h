#pragma once
// Whether the connected board carries the open chip: read from the board
// right after it is connected (and halted, through the debugger).
#include <optional>
#include <string>

#include "device/device.h"
#include "model/chip_identity.h"

namespace lumaro {

// The device tree's compatible strings over ADB, the identity register over
// the debugger. Never throws: a read that fails gives an unknown verdict
// that says why.
IdentityCheck check_board_identity(Device& device, const std::string& chip, const ChipIdentity& identity);

// The same for a chip description, read from it; none when it says nothing
// about its boards (no member at all), so there is nothing to check.
std::optional<IdentityCheck> check_board_identity(Device& device, const std::string& chip, const ChipValue& description);

}  // namespace lumaro
