/*
 * Fallbacks for a device without batching, files or command lines of its own: words are read one
 * at a time, so a throw leaves the later addresses unread and unreported.
 */
#include "device/device.h"

#include "device/board_word.h"
#include "model/io_command_line.h"

namespace lumaro {

void Device::IoReadEach(std::span<const uint32_t> addresses, const WordSink& each) {
    for (size_t i = 0; i < addresses.size(); ++i) {
        each(i, read_board_word(this, addresses[i]));
    }
}

std::optional<BoardFile> Device::ReadBoardFile(std::string_view) { return std::nullopt; }

std::string Device::ReadCommandText(uint32_t address) const { return io_read_command(address); }

std::string Device::WriteCommandText(uint32_t address, uint32_t value) const {
    return io_write_command(address, value);
}

}  // namespace lumaro
