#pragma once
// The board's shell behind `adb shell`: runs `io`, `cat` of the regulator
// summary, `echo` and `exit`. With pipes it runs raw (no echo, no prompt, "\n"
// line ends), as a modern board does; an old board gives a terminal instead.
#include <string_view>

#include "board.h"
#include "io_tool.h"
#include "profile.h"

namespace boardsim {

class BoardShell {
public:
    BoardShell(const Profile& profile, Board& board) : _profile(profile), _board(board) {}

    // One command line, as `adb shell <command>` runs it.
    CommandOutput run(std::string_view line);
    // True after the last run() asked the shell to end.
    bool exit_requested() const { return _exit_requested; }

    // Reads command lines from in_fd until "exit" or the end of the input.
    // Gives the shell's exit status.
    int interactive(int in_fd, int out_fd, int err_fd);

private:
    std::string prompt() const;

    const Profile& _profile;
    Board& _board;
    int _status = 0;
    bool _exit_requested = false;
};

}  // namespace boardsim
