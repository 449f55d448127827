#pragma once
// The board's register memory: 32-bit words with the profile's reset values.
// What is written is kept in board.state.json beside the profile, so the
// values outlive each adb or openocd process (and both see the same board).
// Beside them, in board.links.json, the imitated adb client keeps which
// boards dropped off the bus.
#include <cstdint>
#include <map>
#include <set>
#include <string>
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

    // Boards the imitated client no longer sees (faults.drop_after_commands).
    std::set<std::string> gone_boards() const;
    // One more command on the board serial, counted across processes. False
    // when it is one past the profile's drop_after_commands: the board is
    // gone from then on and the command never reaches it.
    bool count_command(const std::string& serial);

private:
    uint32_t word(const std::map<uint32_t, uint32_t>& written, uint32_t address) const;

    const Profile& _profile;
};

}  // namespace boardsim
