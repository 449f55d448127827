#pragma once
// debugfs's pinmux-pins file of the board's pin controller, printed as the
// kernel prints it: two heading lines, then one row per pin of every bank up
// to the highest one a claim names, 32 pins a bank.
#include <string>

#include "profile.h"

namespace boardsim {

// Throws std::invalid_argument for a claim whose pin is not a GPIO name
// such as "gpio1b2".
std::string pinmux_pins(const Pinctrl& pinctrl);

}  // namespace boardsim
