#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace lumaro {

// Base-16 text with an optional "0x"/"0X" prefix, as addresses and setting
// values are stored. Throws std::invalid_argument for anything else,
// including values that do not fit 32 bits.
uint32_t parse_hex(std::string_view text);

// The C library's automatic base: "0x" hexadecimal, a leading "0" octal,
// otherwise decimal. Throws std::invalid_argument.
uint32_t parse_auto_base(std::string_view text);

// "0x" and lower-case hexadecimal digits without leading zeros ("0x0" for 0).
std::string hex_lower(uint32_t value);

}  // namespace lumaro
