#include "device/io_command.h"

#include <charconv>
#include <stdexcept>

#include <fmt/format.h>

#include "device/text.h"

namespace lumaro {

std::string io_address_key(uint32_t address) { return fmt::format("{:08x}:", address); }

std::optional<std::string> io_reply_digits(std::string_view reply, uint32_t address) {
    std::string key = io_address_key(address);
    for (std::string_view line : split_lines(trim(reply))) {
        // The row is read from its key on: an old board may print its prompt
        // before it on the same line ("hv2200_evb:/ # f41a0100:  08 00 0c 00").
        size_t at = line.find(key);
        if (at == std::string_view::npos) continue;
        std::string_view data = line.substr(at + key.size());
        data = data.substr(0, data.find(':'));
        std::string digits;
        for (char c : data)
            if (c != ' ') digits.push_back(c);
        return digits;
    }
    return std::nullopt;
}

uint64_t parse_io_digits(std::string_view digits, unsigned length) {
    std::string_view number = trim(digits);
    if (number.size() > 2 && number[0] == '0' && (number[1] == 'x' || number[1] == 'X')) number.remove_prefix(2);
    uint64_t value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value, 16);
    if (number.empty() || error == std::errc::invalid_argument || end != number.data() + number.size())
        throw std::invalid_argument(fmt::format("invalid hexadecimal value '{}'", digits));
    if (error == std::errc::result_out_of_range || (length < 8 && (value >> (8 * length)) != 0))
        throw std::invalid_argument(fmt::format("value '{}' does not fit in {} bytes", digits, length));
    // Two digits a byte: a short row ("55 aa" for four bytes) is no word of
    // the board's, however it would read.
    if (number.size() != 2 * size_t{length})
        throw std::invalid_argument(fmt::format("the reply holds {} digits where {} bytes need {}: '{}'", number.size(),
                                                length, 2 * length, digits.substr(0, 40)));
    return value;
}

uint64_t reverse_bytes(uint64_t value, unsigned length) {
    uint64_t reversed = 0;
    for (unsigned i = 0; i < length; ++i) {
        reversed = (reversed << 8) | (value & 0xFF);
        value >>= 8;
    }
    return reversed;
}

}  // namespace lumaro

namespace lumaro {

std::vector<std::string> io_write_commands(uint32_t address, uint64_t value, unsigned width) {
    if (width == 4) return {io_write_command(address, static_cast<uint32_t>(value))};
    return {io_write_command(address, static_cast<uint32_t>(value)),
            io_write_command(address + 4, static_cast<uint32_t>(value >> 32))};
}

}  // namespace lumaro
