/*
 * Formats `io` command lines; the numeric write renders both numbers as lower-case hex and passes
 * them to the text form, which extends the word command, so the "io -4" prefix has one source.
 */
#include "model/io_command_line.h"

#include <fmt/format.h>

namespace lumaro {

std::string io_read_command(uint32_t address, unsigned length) {
    return fmt::format("io -l {} 0x{:x}", length, address);
}

std::string io_write_command(uint32_t address, uint32_t value) {
    return io_write_command(fmt::format("0x{:x}", address), fmt::format("0x{:x}", value));
}

std::string io_write_command(std::string_view address, std::string_view value) {
    return fmt::format("{} {}", io_word_command(address), value);
}

std::string io_word_command(std::string_view address) { return fmt::format("io -4 {}", address); }

}  // namespace lumaro
