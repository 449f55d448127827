#pragma once
// The pin finder: the pins of an open chip whose ball, GPIO name or any
// function they can carry matches a text, for Find Pin and `lumaro-cli pins`.
// Unlike the Pin page's filter it reads every name a pin has, so a ball or a
// GPIO name typed as the grid shows it, and a pin with one peripheral function
// only, are found too.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/user_pattern.h"

namespace lumaro {

class PinPanelDS;

// A function a pin can carry and the mux value that selects it (nothing when
// the chip description's value is not a decimal integer).
struct MuxFunction {
    std::string name;
    std::optional<uint32_t> mux;
    bool operator==(const MuxFunction&) const = default;
};

// "1:UART2_TX_M0"; "?:NAME" without a mux value.
std::string mux_function_text(const MuxFunction& function);

struct FoundPin {
    std::size_t row = 0;   // the pin table's row: the Pin page's row of this pin
    std::string pin;       // the ball, as the chip description names it
    std::string gpio;      // "gpio1b2"; empty for a pin without a GPIO
    std::vector<MuxFunction> functions;  // in the chip description's order
    // The texts the expression matched, in this order: the ball, the GPIO
    // name (in the spelling that matched), the functions. Empty when every
    // pin was asked for.
    std::vector<std::string> matched;
};

// A text that is not a valid regular expression, or one that needed more
// than a search may take.
using PinPatternError = PatternError;

// Balls in their natural order: grid balls (letters, then a number) by row,
// then column: "A2" < "A11" < "B1" < "Y9" < "AA1" (a row of two letters
// comes after every row of one); letters compare without case. Any other
// name comes after the grid balls, in natural order (runs of digits by
// value). Equal keys fall back to the plain text, so the order is total.
bool ball_less(std::string_view a, std::string_view b);

// Throws PinPatternError when a non-empty text is not a valid expression,
// as find() would; for a caller that checks what it was given before it
// opens the chip.
void check_pin_text(std::string_view text);

class PinFinder {
public:
    // Reads every row of the pin table (and its signal table for the mux
    // values). Later changes to the table are not seen.
    explicit PinFinder(const PinPanelDS& pins);

    // Every pin (empty text) or those matching the text, a case-insensitive
    // regular expression searched anywhere in the ball, the GPIO name in
    // either spelling ("gpio1b2", "gpio1_b2") and each function name; in
    // ball order. Throws PinPatternError, also when a match needs more than
    // its budget.
    std::vector<FoundPin> find(std::string_view text) const;

    std::size_t size() const { return _pins.size(); }

private:
    std::vector<FoundPin> _pins;  // in ball order, nothing matched
};

}  // namespace lumaro
