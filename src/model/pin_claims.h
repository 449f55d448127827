#pragma once
// The kernel's claims on a board's pins, as debugfs lists them in each pin
// controller's pinmux-pins file: which driver has muxed a pin for itself and
// which uses it as a GPIO. A pin a driver holds may stop working for it when
// the program routes the pin elsewhere, so writes ask first.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/ppr_table.h"

namespace lumaro {

struct PinClaim {
    unsigned number = 0;      // the controller's pin number
    std::string name;         // the kernel's pin name, "gpio0-12"
    std::string gpio;         // our GPIO name, "gpio0b4"; empty when the name is not gpioB-N
    std::string mux_owner;    // the device that muxed the pin; empty: nobody
    std::string gpio_owner;   // the GPIO user as the kernel labels it ("gpio0:1"); empty: nobody
    std::string function;     // the pinctrl function and group of the mux owner's setting
    std::string group;
    bool hog = false;         // the controller holds the pin itself
    bool operator==(const PinClaim&) const = default;

    bool claimed() const { return !mux_owner.empty() || !gpio_owner.empty(); }
    // What the Owner column shows: "fe650000.serial (uart2 / uart2m0-xfer)",
    // "GPIO gpio0:1", or both joined by "; "; empty when nobody claims the pin.
    std::string owner_text() const;
};

// "gpio0-12" -> "gpio0b4": N counts from 0 within bank B, N / 8 picks the
// letter a-d and N % 8 the digit. Empty for any other form (or N above 31).
std::string gpio_of_kernel_pin(std::string_view kernel_name);

class PinClaims {
public:
    PinClaims() = default;
    explicit PinClaims(std::vector<PinClaim> pins, std::size_t unreadable_lines = 0);

    // Every pin listed, claimed or not, in the order the files list them.
    const std::vector<PinClaim>& pins() const { return _pins; }
    bool empty() const { return _pins.empty(); }
    // The pin with our GPIO name; null when no file lists it. When two
    // controllers list the same name the one that claims it wins.
    const PinClaim* find(std::string_view gpio) const;
    // The lines that were neither a pin row nor a file's heading: passed
    // over, and counted so that a reader can tell a claims file from noise.
    std::size_t unreadable_lines() const { return _unreadable_lines; }

private:
    std::vector<PinClaim> _pins;
    TextMap<std::size_t> _by_gpio;
    std::size_t _unreadable_lines = 0;
};

// Reads one or several concatenated pinmux-pins files, in either owner form
// (the usual "owner gpio_owner" pair, the strict controllers' one), with or
// without CR line ends. Headings and lines that are not a pin row are passed
// over, and the lines that are neither are counted; nothing in the text
// makes this throw.
PinClaims parse_pinmux_pins(std::string_view text);

}  // namespace lumaro
