#pragma once
// The board's register memory: 32-bit words with the profile's reset values.
// What is written is kept in board.state.json beside the profile, so the
// values outlive each adb or openocd process (and both see the same board).
#include <cstdint>
#include <map>
#include <vector>

#include "profile.h"

namespace boardsim {

class Board {
public:
    explicit Board(const Profile& profile);

    // count bytes from address, in memory order (least significant byte of
    // each word first).
    std::vector<uint8_t> read(uint32_t address, size_t count);
    // A word write to a mask register changes only the low-half bits whose
    // enable bit (16 higher) is set; writes to read-only registers are
    // ignored. width is 1, 2 or 4; address is aligned to it.
    void write(uint32_t address, uint32_t value, unsigned width);

    // True only for the first adb command that ever ran against this board:
    // that one starts the (pretend) adb server.
    bool start_adb_server();

private:
    uint32_t word(const std::map<uint32_t, uint32_t>& written, uint32_t address) const;

    const Profile& _profile;
};

}  // namespace boardsim
