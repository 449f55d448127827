#pragma once
// The lines of the board's `io` command, as sent to the board and as shown to
// the user: both must read the same.
#include <cstdint>
#include <string>

namespace lumaro {

// "io -l 4 0xfd5f8000": read length bytes at address.
std::string io_read_command(uint32_t address, unsigned length = 4);
// "io -4 0xfd5f8000 0x10001": write one 32-bit word.
std::string io_write_command(uint32_t address, uint32_t value);

}  // namespace lumaro
