#include "board_shell.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "fd_util.h"
#include "pinmux_pins.h"
#include "summary.h"

namespace boardsim {

namespace {

constexpr std::string_view kSummaryPath = "/sys/kernel/debug/regulator/regulator_summary";
constexpr std::string_view kCompatiblePath = "/proc/device-tree/compatible";
constexpr std::string_view kPinctrlDir = "/sys/kernel/debug/pinctrl/";
constexpr std::string_view kShellName = "/system/bin/sh";

// A terminal turns every line feed into carriage return and line feed.
std::string terminal_text(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

BoardShell::BoardShell(const Profile& profile, Board& board, ShellStreams streams)
    : _profile(profile), _board(board), _streams(streams), _delay(profile.faults.late_reply_ms) {
    if (_streams.terminal) _streams.err = _streams.out;
}

int BoardShell::run(std::string_view line) {
    _delay.input_arrived();
    return run_line(line);
}

int BoardShell::run_line(std::string_view line) {
    // Words and redirections of the simple command being collected, run when
    // a list operator or the end of the line closes it.
    std::vector<std::string> argv;
    std::vector<Redirect> redirects;
    std::string op;  // the operator before that command
    auto finish = [&](const std::string& next_op) {
        bool skip = (op == "&&" && _status != 0) || (op == "||" && _status == 0);
        if ((!argv.empty() || !redirects.empty()) && !skip && !_exit_requested) {
            _status = run_simple(argv, redirects);
        }
        argv.clear();
        redirects.clear();
        op = next_op;
    };
    std::string word;
    bool in_word = false;  // also an empty quoted word is a word
    bool quoted = false;   // some of the word was quoted: "2" '>' is no redirection
    auto end_word = [&] {
        if (in_word) argv.push_back(word);
        word.clear();
        in_word = quoted = false;
    };
    // A word up to the next blank or operator, for a redirection's target.
    auto plain_word = [&](size_t& i) {
        while (i < line.size() && is_blank(line[i])) ++i;
        size_t start = i;
        while (i < line.size() && !is_blank(line[i]) && line[i] != ';' && line[i] != '&' && line[i] != '|') ++i;
        return std::string(line.substr(start, i - start));
    };
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        // As in sh, a word that starts with '#' starts a comment: replayed
        // scripts carry one above every command.
        if (c == '#' && !in_word) break;
        if (is_blank(c)) {
            end_word();
        } else if (c == ';') {
            end_word();
            finish(";");
        } else if ((c == '&' || c == '|') && i + 1 < line.size() && line[i + 1] == c) {
            end_word();
            finish(std::string(2, c));
            ++i;
        } else if (c == '\'') {
            size_t close = line.find('\'', i + 1);
            if (close == std::string_view::npos) close = line.size();
            word += line.substr(i + 1, close - i - 1);
            in_word = quoted = true;
            i = close;
        } else if (c == '"') {
            in_word = quoted = true;
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\' && i + 1 < line.size() && std::string_view("\"\\$").find(line[i + 1]) != std::string_view::npos) {
                    word += line[++i];
                } else if (line[i] == '$' && i + 1 < line.size() && line[i + 1] == '?') {
                    word += std::to_string(_status);
                    ++i;
                } else {
                    word += line[i];
                }
            }
        } else if (c == '\\' && i + 1 < line.size()) {
            word += line[++i];
            in_word = quoted = true;
        } else if (c == '$' && i + 1 < line.size() && line[i + 1] == '?') {
            // Expanded as the line is read: the commands before have run by now.
            word += std::to_string(_status);
            in_word = true;
            ++i;
        } else if (c == '>') {
            Redirect r;
            if (in_word && !quoted && (word == "1" || word == "2")) {
                r.fd = word[0] - '0';
                word.clear();
                in_word = false;
            } else {
                end_word();
            }
            if (i + 1 < line.size() && line[i + 1] == '>') ++i;  // appending is all the same here
            if (i + 1 < line.size() && line[i + 1] == '&') {
                i += 2;
                std::string target = plain_word(i);
                r.to = target == "1" ? 1 : target == "2" ? 2 : 0;
                r.file = "&" + target;
            } else {
                ++i;
                r.file = plain_word(i);
                r.to = r.file == "/dev/null" ? -1 : 0;
            }
            --i;  // the loop steps onto the character after the target
            redirects.push_back(std::move(r));
        } else {
            word += c;
            in_word = true;
        }
    }
    end_word();
    finish("");
    return _status;
}

int BoardShell::run_simple(const std::vector<std::string>& argv, const std::vector<Redirect>& redirects) {
    Route route{0, 1, 2};
    for (const Redirect& r : redirects) {
        if (r.to == 0) {
            // Nothing on the board is writable from here.
            print(2, std::string(kShellName) + ": can't create " + r.file + ": Read-only file system\n");
            return 1;
        }
        route[r.fd] = r.to < 0 ? -1 : route[r.to];
    }
    if (argv.empty()) return 0;
    _routes.push_back(route);
    int status = run_command(argv);
    _routes.pop_back();
    return status;
}

int BoardShell::run_command(const std::vector<std::string>& argv) {
    const std::string& name = argv[0];
    std::vector<std::string> args(argv.begin() + 1, argv.end());

    if (name == "exit") {
        _exit_requested = true;
        return args.empty() ? _status : std::atoi(args[0].c_str());
    }
    if (name == "io" && _profile.has_io) {
        CommandOutput r = run_io(_board, _profile, args, IoStyle::Board, _profile.root && _profile.mem_access, _delay);
        print(1, r.out);
        print(2, r.err);
        return r.status;
    }
    if (name == "cat" && !args.empty()) return cat(args);
    if (name == "echo") {
        std::string text;
        for (size_t i = 0; i < args.size(); ++i) text += (i ? " " : "") + args[i];
        print(1, text + "\n");
        return 0;
    }
    if (name == "sh") return run_sh(args);
    if (name == "id") {
        // Android's shell user is 2000.
        const bool user_only = !args.empty() && args[0] == "-u";
        print(1, _profile.root ? (user_only ? "0\n" : "uid=0(root) gid=0(root) groups=0(root)\n")
                               : (user_only ? "2000\n" : "uid=2000(shell) gid=2000(shell) groups=2000(shell)\n"));
        return 0;
    }
    print(2, std::string(kShellName) + ": " + name + ": not found\n");
    return 127;
}

// `sh -c COMMAND` or `sh` reading its input: a shell of its own, starting
// with a status of 0, whose "exit" ends only itself.
int BoardShell::run_sh(const std::vector<std::string>& args) {
    if (!args.empty() && args[0] != "-c") {
        print(2, std::string(kShellName) + ": " + args[0] + ": No such file or directory\n");
        return 127;
    }
    if (!args.empty() && args.size() < 2) {
        print(2, std::string(kShellName) + ": -c: option requires an argument\n");
        return 2;
    }
    const int outer_status = _status;
    _status = 0;
    int status = args.empty() ? read_lines() : run_line(args[1]);
    _exit_requested = false;
    _status = outer_status;
    return status;
}

int BoardShell::cat(const std::vector<std::string>& paths) {
    int status = 0;
    for (const std::string& path : paths) {
        if (path.starts_with(kPinctrlDir) && path.ends_with("/pinmux-pins")) {
            if (!cat_pinmux_pins(path)) status = 1;
            continue;
        }
        if (path == kCompatiblePath && _profile.compatible) {
            std::string bytes;
            for (const std::string& c : *_profile.compatible) bytes += c + '\0';
            if (_profile.faults.compatible_delay_ms > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(_profile.faults.compatible_delay_ms));
            print(1, bytes);
        } else if (path != kSummaryPath) {
            print(2, "cat: " + path + ": No such file or directory\n");
            status = 1;
        } else if (!_profile.root || _profile.summary_format == "unreadable") {
            print(2, "cat: " + path + ": Permission denied\n");
            status = 1;
        } else {
            std::string text = regulator_summary(_profile.regulators, summary_format(_profile));
            // A tree far larger than any board's: plain rows after the real ones.
            for (int i = 0; i < _profile.faults.summary_extra_rows; ++i)
                text += fmt::format(" extra_reg{:<6}            0    0      0 normal  1800mV     0mA  1800mV  1800mV\n", i);
            print_summary(text);
        }
    }
    return status;
}

// Without debugfs the pattern matches nothing and cat gets it as it is; as
// another user than root debugfs cannot even be looked into.
bool BoardShell::cat_pinmux_pins(const std::string& path) {
    const std::string controller =
        path.substr(kPinctrlDir.size(), path.size() - kPinctrlDir.size() - std::string_view("/pinmux-pins").size());
    if (!_profile.pinctrl || (controller != "*" && controller != _profile.pinctrl->controller)) {
        print(2, "cat: " + path + ": No such file or directory\n");
        return false;
    }
    if (!_profile.root) {
        print(2, "cat: " + path + ": Permission denied\n");
        return false;
    }
    try {
        print(1, _profile.pinctrl->text ? *_profile.pinctrl->text : pinmux_pins(*_profile.pinctrl));
    } catch (const std::exception& e) {
        print(2, "cat: " + path + ": " + e.what() + "\n");
        return false;
    }
    // The pattern also matches the controllers whose files fail, after this one.
    if (controller != "*") return true;
    for (const FailingPinctrl& f : _profile.pinctrl->failing)
        print(2, "cat: " + std::string(kPinctrlDir) + f.controller + "/pinmux-pins: " + f.error + "\n");
    return _profile.pinctrl->failing.empty();
}

// The kernel hands the summary out in pieces, and one of them may wait on
// the PMIC: each piece goes out before the pause after it.
void BoardShell::print_summary(const std::string& text) {
    const Faults& f = _profile.faults;
    size_t half = std::string::npos;
    if (f.summary_stall_ms > 0) {
        size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
        half = 0;
        for (size_t n = 0; n < lines / 2; ++n) half = text.find('\n', half) + 1;
    }
    const size_t chunk = f.summary_chunk_bytes > 0 ? static_cast<size_t>(f.summary_chunk_bytes) : text.size();
    for (size_t at = 0; at < text.size();) {
        size_t end = std::min(text.size(), at + chunk);
        if (at < half && end > half) end = half;
        print(1, std::string_view(text).substr(at, end - at));
        at = end;
        if (at == text.size()) break;
        if (at == half)
            std::this_thread::sleep_for(std::chrono::milliseconds(f.summary_stall_ms));
        else if (f.summary_chunk_gap_ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(f.summary_chunk_gap_ms));
    }
}

void BoardShell::print(int stream, std::string_view text) {
    if (text.empty()) return;
    for (auto route = _routes.rbegin(); route != _routes.rend(); ++route) {
        stream = (*route)[static_cast<size_t>(stream)];
        if (stream < 0) return;
    }
    if (_streams.terminal)
        write_all(_streams.out, terminal_text(text));
    else
        write_all(stream == 1 ? _streams.out : _streams.err, text);
}

std::string BoardShell::prompt() const {
    std::string p = _status != 0 ? std::to_string(_status) + "|" : "";
    return p + _profile.prompt_prefix + (_profile.root ? "# " : "$ ");
}

void BoardShell::count_command() {
    if (_command_hook) {
        _command_hook();
        return;
    }
    ++_commands;
    int limit = _profile.faults.die_after_commands;
    if (limit > 0 && _commands > limit) ::_exit(1);
    int silent_limit = _profile.faults.silent_after_commands;
    if (silent_limit > 0 && _commands > silent_limit)
        for (;;) ::pause();
}

int BoardShell::interactive() { return read_lines(); }

int BoardShell::read_lines() {
    const bool terminal = _streams.terminal;
    // Some old boards print the prompt only once the next line has come, so
    // it lands in front of that command's output.
    const bool late_prompt = terminal && _profile.faults.prompt_on_reply_line;
    if (terminal && !late_prompt) write_all(_streams.out, prompt());

    char buffer[4096];
    for (;;) {
        size_t end;
        while ((end = _input.find('\n')) == std::string::npos) {
            ssize_t n = ::read(_streams.in, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // A script's last line may lack its line feed.
                if (_input.empty()) return _status;
                end = _input.size();
                _input += '\n';
                break;
            }
            // Empty lines carry no command: the host may send one only to
            // have its side of the link acknowledge what came.
            if (std::string_view(buffer, static_cast<size_t>(n)).find_first_not_of(" \t\r\n") != std::string_view::npos)
                _delay.input_arrived();
            _input.append(buffer, static_cast<size_t>(n));
        }
        std::string line = _input.substr(0, end);
        _input.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();

        if (line.find_first_not_of(" \t") != std::string::npos) count_command();
        if (terminal) write_all(_streams.out, line + "\r\n" + (late_prompt ? prompt() : ""));

        int status = run_line(line);
        if (_exit_requested) {
            if (!_profile.faults.ignore_exit) return status;
            _exit_requested = false;
        }
        if (terminal && !late_prompt) write_all(_streams.out, prompt());
    }
}

}  // namespace boardsim
