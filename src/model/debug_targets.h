#pragma once
// The chips the debugger set-up supports, and the OpenOCD target of each.
#include <optional>
#include <string>

namespace lumaro {

// The chip's name in lower case; a derivative named after its base chip with
// an "S" shares the base chip's target. None for chips not in the table.
std::optional<std::string> debugger_target(const std::string& chip);

}  // namespace lumaro
