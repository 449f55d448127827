#pragma once
// A live board's pin state as a device-tree fragment: one pinctrl group per
// routed peripheral and one for the GPIOs left driving an output, in the
// generic pin configuration properties, so that a kernel engineer can take
// the board as it runs into a board's .dts. What could not be read is said in
// a comment, never guessed.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/board_snapshot.h"
#include "model/gpio_port.h"

namespace lumaro {

class OpenChip;

// Where the state comes from, for the fragment's heading comment.
struct DtsOrigin {
    std::string chip;
    std::string board;  // the serial or debugger target
    std::chrono::system_clock::time_point time;
    std::string tool;   // "Lumaro v1.0"
};

// One GPIO's pad as read: the GPIO page's row texts and its step lines,
// which tell a setting that failed to read from one the chip lacks.
struct PadReading {
    std::string gpio;
    GpioRowCells cells;
    std::vector<std::string> lines;
};

struct PinctrlDts {
    std::string text;
    std::size_t groups = 0;  // nodes directly below &pinctrl
    std::size_t pins = 0;    // pins those nodes state
    // Settings (or whole pads, or GPIO directions) that failed to read: each
    // has its comment.
    std::size_t unread = 0;
};

// The generic property a pull setting's name stands for ("bias-pull-up"...);
// none for a name that matches none of them.
std::optional<std::string_view> bias_property(std::string_view pull_setting);
// "input-schmitt-enable" or "input-schmitt-disable"; none for other names.
std::optional<std::string_view> schmitt_property(std::string_view schmitt_setting);
// The current a drive-strength setting names ("4mA", "2.5mA"), in µA; none
// for a name that states no current ("level2", "33ohm").
std::optional<uint32_t> drive_microamps(std::string_view drive_setting);

// "Wrote FILE: 2 groups, 8 pins" (or "1 group, 1 pin").
std::string pinctrl_wrote_line(const std::string& file, const PinctrlDts& dts);

// "2026-12-16T05:12:41Z"
std::string utc_iso8601(std::chrono::system_clock::time_point time);

// The fragment: a heading comment and `&pinctrl { ... };`. pins: each pin's
// function from the IOMUX read (pin_functions); pads: every GPIO's reading.
// A function's peripheral is the one the IOmux page puts it below. Groups
// are sorted by name and pins by their GPIO's bank, letter and number, so the
// same board state always gives the same text.
PinctrlDts pinctrl_dts(const OpenChip& chip, const std::vector<PinFunction>& pins,
                       const std::vector<PadReading>& pads, const DtsOrigin& origin);

}  // namespace lumaro
