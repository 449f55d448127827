#pragma once
// The board's shell behind `adb shell`: runs `io`, `cat` of the regulator
// summary, `echo` and `exit`. With pipes it runs raw (no echo, no prompt, "\n"
// line ends), as a modern board does; an old board gives a terminal instead.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "board.h"
#include "io_tool.h"
#include "profile.h"

namespace boardsim {

class BoardShell {
public:
    BoardShell(const Profile& profile, Board& board) : _profile(profile), _board(board) {}

    // One command line, as `adb shell <command>` runs it: simple commands
    // joined by ";", "&&" or "||", with "$?" standing for the last status.
    CommandOutput run(std::string_view line);
    // The last run()'s standard output and error as a terminal shows them:
    // interleaved in the order the commands printed them.
    const std::string& merged_output() const { return _merged; }
    // True after the last run() asked the shell to end.
    bool exit_requested() const { return _exit_requested; }

    // Reads command lines from in_fd until "exit" or the end of the input.
    // Gives the shell's exit status.
    int interactive(int in_fd, int out_fd, int err_fd);

    // Called before each command line the interactive shell runs, instead of
    // counting faults.die_after_commands itself (adbd counts across streams).
    void set_command_hook(std::function<void()> hook) { _command_hook = std::move(hook); }

private:
    CommandOutput run_simple(const std::vector<std::string>& argv);
    std::string prompt() const;

    const Profile& _profile;
    Board& _board;
    int _status = 0;
    bool _exit_requested = false;
    std::string _merged;
    std::function<void()> _command_hook;
};

}  // namespace boardsim
