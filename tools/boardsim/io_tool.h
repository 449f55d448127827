#pragma once
// The board's raw memory access command, `io`.
#include <string>
#include <vector>

#include "board.h"
#include "profile.h"

namespace boardsim {

enum class IoStyle {
    Board,     // the board's own tool: "ff000010:  a5 00 00 00", memory order
    Debugger,  // the debugger server's: "0xff000010: 000000a5", one word, most significant first
};

struct CommandOutput {
    std::string out;
    std::string err;
    int status = 0;
};

// args without the command name. Reads honour the profile's late-reply and
// missing-address faults; on the board, a shell without root cannot open memory.
CommandOutput run_io(Board& board, const Profile& profile, const std::vector<std::string>& args, IoStyle style,
                     bool as_root);

}  // namespace boardsim
