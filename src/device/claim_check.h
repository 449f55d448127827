#pragma once
// Before a re-mux: does it take a pin from the kernel driver that claimed it?
// The board's claims are read fresh, the register words the writes go to are
// read when a claimed pin's field is among the bits they enable, and a pin
// whose function would change is named in the one question the writer asks.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/write_guard.h"
#include "model/pin_claims.h"
#include "model/ppr_iomux.h"

namespace lumaro {

class BoardWriter;
class Device;
class SignalDS;

// Every controller's file at once: the board's shell expands the pattern.
inline constexpr std::string_view kPinmuxPinsPath = "/sys/kernel/debug/pinctrl/*/pinmux-pins";

// The kernel's pin claims of an ADB board; empty for a board without the
// file (no debugfs, not root) and for a debugger, which has no kernel to ask.
// Throws AdbFailure as the reads do.
PinClaims read_pin_claims(Device& device);

// A claimed pin whose mux field a write changes.
struct ClaimedRemux {
    PinClaim claim;
    std::string pin;          // the package pin from the signal table ("A12"); may be empty
    uint32_t to_mux = 0;      // the value the field gets
    std::string to_function;  // the signal with that value on the pin; empty when the table has none
};

// The claimed pins whose function the writes change. A pin a driver muxed
// counts for any change of its field; a pin the kernel only uses as a GPIO
// counts when it leaves its GPIO function. Companion fields decide no
// function and are passed over. current gives a register's word now, or
// nothing when it cannot be known: then every field the write enables counts
// as changed. It is asked only for registers holding a claimed pin's field.
std::vector<ClaimedRemux> claimed_remuxes(const PinClaims& claims, const SignalDS& signals, const IomuxIndex& iomux,
                                          const std::vector<RegisterWrite>& writes,
                                          const std::function<std::optional<uint32_t>(uint32_t address)>& current);

// The question for those pins, in English and Chinese, one sentence per pin.
WriteQuestion remux_question(const std::vector<ClaimedRemux>& remuxes);

// All of it against the board: reads the claims and, when needed, the
// registers, then asks the writer's question. Returns the question when one
// was asked and answered yes; throws WriteRefused when answered no (nothing
// has been written), AdbFailure when a read fails.
std::optional<WriteQuestion> confirm_remux(Device& device, const BoardWriter& writer, const SignalDS& signals,
                                           const IomuxIndex& iomux, const std::vector<RegisterWrite>& writes);

}  // namespace lumaro
