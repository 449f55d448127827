// The kernel's pinmux-pins files as the board's shell prints them, one or
// several concatenated: every row read, and each claim's Owner column text.
#include <cstdint>
#include <string>

#include "model/pin_claims.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const lumaro::PinClaims claims = lumaro::parse_pinmux_pins(text);
    for (const lumaro::PinClaim& c : claims.pins()) {
        (void)c.owner_text();
        if (!c.gpio.empty() && !claims.find(c.gpio)) __builtin_trap();
    }
    return 0;
}
