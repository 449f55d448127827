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

// What the board's kernel could tell of its pin claims.
struct ClaimsReading {
    enum class State {
        complete,    // every controller's file was read
        partial,     // some were; failed names the others
        unreadable,  // nothing that reads as a claims file came: why says what came
        hidden,      // the board shows no claims (no debugfs, or not root): why
        no_kernel,   // a debugger reaches no kernel to ask
    };
    State state = State::no_kernel;
    PinClaims claims;                 // every pin row that arrived
    std::vector<std::string> failed;  // "<file>: <cat's reason>" of each controller whose file failed
    std::string why;
    std::string late;                 // "answered after ...": it came whole, but late
};

// The claims of every pin controller at once. Never throws for what the
// board says; NotConnected when there is no board.
ClaimsReading read_claims(Device& device);

// The claims that arrived, for the Owner column; empty for a board without
// the file and for a debugger. Throws AdbFailure when the exchange fails.
PinClaims read_pin_claims(Device& device);

// A claimed pin whose mux field a write changes.
struct ClaimedRemux {
    PinClaim claim;
    std::string pin;          // the package pin from the signal table ("A12"); may be empty
    uint32_t to_mux = 0;      // the value the field gets
    std::string to_function;  // the signal with that value on the pin; empty when the table has none
};

// A pin whose function the writes change.
struct Remux {
    std::string gpio;         // "gpio1b2"
    std::string pin;          // "A12"; may be empty
    uint32_t to_mux = 0;
    std::string to_function;  // empty when the table has none
};

// How a field's word is now: nothing when it cannot be known, and then every
// field the write enables counts as changed.
using CurrentWord = std::function<std::optional<uint32_t>(uint32_t address)>;

// The claimed pins whose function the writes change. A pin a driver muxed
// counts for any change of its field; a pin the kernel only uses as a GPIO
// counts when it leaves its GPIO function. Companion fields decide no
// function and are passed over. current is asked only for registers holding
// a claimed pin's field.
std::vector<ClaimedRemux> claimed_remuxes(const PinClaims& claims, const SignalDS& signals, const IomuxIndex& iomux,
                                          const std::vector<RegisterWrite>& writes, const CurrentWord& current);

// Every pin whose function the writes change, companions passed over.
std::vector<Remux> remuxes(const SignalDS& signals, const IomuxIndex& iomux, const std::vector<RegisterWrite>& writes,
                           const CurrentWord& current);

// The question for those pins, in English and Chinese, one sentence per
// pin; untold: pins whose claims could not be told, and why.
WriteQuestion remux_question(const std::vector<ClaimedRemux>& remuxes, const std::vector<Remux>& untold = {},
                             const std::string& why = {});

// What the claims guard did before a re-mux.
struct RemuxCheck {
    std::optional<WriteQuestion> asked;  // asked, and answered yes
    // Said on every re-mux of a board that shows no claims; the write goes on.
    std::string note;
    std::string note_cn;
};

// All of it against the board: reads the claims and, when needed, the
// registers, then asks the writer's question for the claimed pins and for
// the pins whose claims could not be told (a controller whose file failed,
// a file that is no claims file). Throws WriteRefused when answered no
// (nothing has been written).
RemuxCheck confirm_remux(Device& device, const BoardWriter& writer, const SignalDS& signals, const IomuxIndex& iomux,
                         const std::vector<RegisterWrite>& writes);

}  // namespace lumaro
