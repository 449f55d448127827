/*
 * Reads one board word and turns a missing device or a negative answer into NotConnected.
 */
#include "device/board_word.h"

#include <fmt/format.h>

#include <string>

namespace lumaro {

namespace {

std::string not_connected_text(std::string_view doing) {
    std::string text = "the device is not connected";
    if (!doing.empty()) text += ": " + std::string(doing);
    return text;
}

}  // namespace

NotConnected::NotConnected(std::string_view doing) : AdbFailure(not_connected_text(doing)) {}

uint32_t read_board_word(Device* device, uint32_t address) {
    if (!device) throw NotConnected(fmt::format("reading 0x{:08x}", address));
    const int64_t word = device->IoRead(address);
    // A word of all ones arrives as 4294967295, which is positive in 64 bits and passes; only a
    // negative result means no board.
    if (word < 0) throw NotConnected(fmt::format("reading 0x{:08x}", address));
    return static_cast<uint32_t>(word);
}

}  // namespace lumaro
