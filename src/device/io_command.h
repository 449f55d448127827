#pragma once
// The board's `io` command: the lines we send and how a read's reply is read.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/io_command_line.h"

namespace lumaro {

// "fd5f8000:": the address as it starts the reply line of a read.
std::string io_address_key(uint32_t address);

// The data of the first line of reply that holds the address key: the text
// after the key up to the next ":" (or the line's end) with every blank
// removed, wherever the key stands on its line. None when no line holds the key.
std::optional<std::string> io_reply_digits(std::string_view reply, uint32_t address);

// The digits as one hexadecimal number (an optional "0x" allowed). Throws
// std::invalid_argument when they are not one, or are not exactly two
// digits for each of the length bytes.
uint64_t parse_io_digits(std::string_view digits, unsigned length);

// The bytes of value, least significant first over length bytes, read back
// most significant first: the board prints memory order, low byte first.
uint64_t reverse_bytes(uint64_t value, unsigned length);

}  // namespace lumaro

namespace lumaro {

// The write commands of a write of width bytes: one for width 4; for any
// other width the low word at address, then the high word at address + 4.
std::vector<std::string> io_write_commands(uint32_t address, uint64_t value, unsigned width);

}  // namespace lumaro
