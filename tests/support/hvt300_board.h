#pragma once
// The HVT300 fixture chip (tests/fixtures/gui/HVT300.json) on the simulated
// board, as the window's and the command line's Read IOmux and Check IOmux
// tests use it: A holds a0 = 2 (UART1_TX_M0), a1 = 0 (gpio0_a1), a2 = 3
// (UART1_TX_M1), a3 = 4 (I2C2_SCL_M0); B holds b0 = 2 (UART1_CTS), b1 = 1
// (SPI0_MISO); B2 the companion's 8. UART1's mode-select field (bits 4-5 of
// 0xff000020) says M1.
#include <string>
#include <vector>

#include "model/json.h"

namespace lumaro {

// The default board profile with those registers; patch: a JSON merge patch
// on top (null: none).
Json hvt300_board_profile(const Json& patch = nullptr);

// The Output lines of reading that board's IOMUX registers.
const std::vector<std::string>& hvt300_read_lines();

// The check report after that read; the last line is the red one.
const std::vector<std::string>& hvt300_check_lines();

// The staged HV2200 board (the sample chip's GPIO registers) as one attached
// board; patch: a JSON merge patch on top.
Json hv2200_board(const Json& patch = nullptr);

}  // namespace lumaro
