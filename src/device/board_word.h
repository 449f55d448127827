#pragma once
// "Read a word or fail": the one rule for every caller that needs a board
// word, with one failure type and one family of texts.
#include <cstdint>
#include <string_view>

#include "device/device.h"

namespace lumaro {

// A read or write that found no board to go to: no device at all, or one no
// longer connected. Its text is "the device is not connected", followed by
// ": " and what was being done when the caller says ("reading 0xff000010").
class NotConnected : public AdbFailure {
public:
    explicit NotConnected(std::string_view doing = {});
};

// The word at address. Throws NotConnected when device is null or not
// connected, and AdbFailure when the exchange fails: never a word of all
// ones or -1 that could pass for the board's state.
uint32_t read_board_word(Device* device, uint32_t address);

}  // namespace lumaro
