#pragma once
// The board's shell behind `adb shell`: runs `io`, `cat` of the regulator
// summary, `echo`, `id`, `sh` and `exit`. With pipes it runs raw (no echo, no
// prompt, "\n" line ends), as a modern board does; an old board gives a
// terminal instead. Output goes out the moment a command prints it, so a
// reply that the board sends in pieces reaches the host in pieces.
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "board.h"
#include "io_tool.h"
#include "profile.h"

namespace boardsim {

// The shell's file descriptors.
struct ShellStreams {
    int in = 0;
    int out = 1;
    int err = 2;            // the same as out when both streams share one output
    bool terminal = false;  // a terminal: "\r\n" line ends, error output on out, echo and prompt
};

class BoardShell {
public:
    BoardShell(const Profile& profile, Board& board, ShellStreams streams = {});

    // One command line as `adb shell <command>` runs it, one exchange with the
    // board: simple commands joined by ";", "&&" or "||", with quotes, "$?",
    // "#" comments and the redirections 2>&1, >&2 and >/dev/null. Gives the
    // last command's status.
    int run(std::string_view line);
    // True after the last run() asked the shell to end.
    bool exit_requested() const { return _exit_requested; }

    // Reads command lines from the input until "exit" or the end of the input,
    // echoing and prompting when the streams are a terminal. Gives the shell's
    // exit status.
    int interactive();

    // Called before each command line the shell reads, instead of counting
    // faults.die_after_commands itself (adbd counts across streams).
    void set_command_hook(std::function<void()> hook) { _command_hook = std::move(hook); }

private:
    // Where a simple command's output and error go: 1, 2 (the streams of the
    // command around it) or -1 (nowhere). Index 0 is unused.
    using Route = std::array<int, 3>;
    struct Redirect {
        int fd = 1;
        int to = 1;        // 1, 2, -1 for /dev/null, 0 for a file
        std::string file;  // the file for to == 0
    };

    int run_line(std::string_view line);
    int read_lines();
    int run_simple(const std::vector<std::string>& argv, const std::vector<Redirect>& redirects);
    int run_command(const std::vector<std::string>& argv);
    int run_sh(const std::vector<std::string>& args);
    int cat(const std::vector<std::string>& paths);
    // A pin controller's pinmux-pins ("*" for the controller as a glob the
    // shell expanded); false when it could not be printed.
    bool cat_pinmux_pins(const std::string& path);
    void print(int stream, std::string_view text);
    void print_summary(const std::string& text);
    void count_command();
    std::string prompt() const;

    const Profile& _profile;
    Board& _board;
    ShellStreams _streams;
    ExchangeDelay _delay;
    int _status = 0;
    bool _exit_requested = false;
    int _commands = 0;
    std::string _input;            // read and not yet run; a nested `sh` goes on with it
    std::vector<Route> _routes;    // one per simple command running, outermost first
    std::function<void()> _command_hook;
};

}  // namespace boardsim
