#pragma once
// The lines of the board's `io` command, as sent to the board and as shown to
// the user: both must read the same.
#include <cstdint>
#include <string>
#include <string_view>

namespace lumaro {

// "io -l 4 0xfd5f8000": read length bytes at address.
std::string io_read_command(uint32_t address, unsigned length = 4);
// "io -4 0xfd5f8000 0x10001": write one 32-bit word.
std::string io_write_command(uint32_t address, uint32_t value);

// The same lines with the address and value written as the caller keeps them
// (as the chip description stores them, or upper-case for a sheet):
// "io -4 ADDRESS VALUE" writes, "io -4 ADDRESS" is the word at ADDRESS as
// the GPIO lists show it.
std::string io_write_command(std::string_view address, std::string_view value);
std::string io_word_command(std::string_view address);

}  // namespace lumaro
