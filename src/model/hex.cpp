/*
 * Turns number text into 32-bit values and back; both parsers strip a base marker and leave the
 * digits, range check and errors to one helper.
 */
#include "model/hex.h"

#include <charconv>
#include <stdexcept>

#include <fmt/format.h>

namespace lumaro {

namespace {

uint32_t parse_digits(std::string_view digits, int base, std::string_view original) {
    if (digits.empty()) throw std::invalid_argument("not a number: '" + std::string(original) + "'");
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // The end check rejects trailing text such as "12z"; parsing into 64 bits lets 0x100000000 be
    // seen as too large instead of being truncated.
    if (ec != std::errc() || end != digits.data() + digits.size() || value > 0xFFFFFFFFull)
        throw std::invalid_argument("not a 32-bit number: '" + std::string(original) + "'");
    return static_cast<uint32_t>(value);
}

bool has_hex_prefix(std::string_view t) {
    return t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
}

}  // namespace

uint32_t parse_hex(std::string_view text) {
    std::string_view digits = has_hex_prefix(text) ? text.substr(2) : text;
    return parse_digits(digits, 16, text);
}

uint32_t parse_auto_base(std::string_view text) {
    if (has_hex_prefix(text)) return parse_digits(text.substr(2), 16, text);
    // The length test keeps a lone "0" decimal; "010" gives 8, and "08" throws because 8 is no
    // octal digit.
    if (text.size() > 1 && text[0] == '0') return parse_digits(text.substr(1), 8, text);
    return parse_digits(text, 10, text);
}

std::string hex_lower(uint32_t value) { return fmt::format("0x{:x}", value); }

}  // namespace lumaro
