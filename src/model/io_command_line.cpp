#include "model/io_command_line.h"

#include <fmt/format.h>

namespace lumaro {

std::string io_read_command(uint32_t address, unsigned length) {
    return fmt::format("io -l {} 0x{:x}", length, address);
}

std::string io_write_command(uint32_t address, uint32_t value) {
    return fmt::format("io -4 0x{:x} 0x{:x}", address, value);
}

}  // namespace lumaro
