#include "board_shell.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "fd_util.h"
#include "summary.h"

namespace boardsim {

namespace {

constexpr std::string_view kSummaryPath = "/sys/kernel/debug/regulator/regulator_summary";

// A terminal turns every line feed into carriage return and line feed.
std::string terminal_text(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

}  // namespace

CommandOutput BoardShell::run(std::string_view line) {
    // Split at the list operators; the words of each part are run in turn.
    std::vector<std::string> argv;
    std::string op;  // the operator before the part being collected
    CommandOutput all{"", "", _status};
    _merged.clear();
    bool ran = false;
    auto finish = [&](const std::string& next_op) {
        bool skip = (op == "&&" && _status != 0) || (op == "||" && _status == 0);
        if (!argv.empty() && !skip && !_exit_requested) {
            for (std::string& w : argv)
                for (size_t at; (at = w.find("$?")) != std::string::npos;) w.replace(at, 2, std::to_string(_status));
            CommandOutput r = run_simple(argv);
            all.out += r.out;
            all.err += r.err;
            _merged += r.out + r.err;
            all.status = r.status;
            ran = true;
        }
        argv.clear();
        op = next_op;
    };
    std::string word;
    auto end_word = [&] {
        if (!word.empty()) argv.push_back(word);
        word.clear();
    };
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        // As in sh, a word that starts with '#' starts a comment: replayed
        // scripts carry one above every command.
        if (c == '#' && word.empty()) break;
        if (c == ' ' || c == '\t') {
            end_word();
        } else if (c == ';') {
            end_word();
            finish(";");
        } else if ((c == '&' || c == '|') && i + 1 < line.size() && line[i + 1] == c) {
            end_word();
            finish(std::string(2, c));
            ++i;
        } else {
            word += c;
        }
    }
    end_word();
    finish("");
    if (!ran) all.status = _status;
    return all;
}

CommandOutput BoardShell::run_simple(const std::vector<std::string>& argv) {
    const std::string& name = argv[0];
    std::vector<std::string> args(argv.begin() + 1, argv.end());
    CommandOutput result;

    if (name == "exit") {
        _exit_requested = true;
        result.status = args.empty() ? _status : std::atoi(args[0].c_str());
    } else if (name == "io" && _profile.has_io) {
        result = run_io(_board, _profile, args, IoStyle::Board, _profile.root && _profile.mem_access);
    } else if (name == "cat" && !args.empty()) {
        for (const std::string& path : args) {
            if (path != kSummaryPath) {
                result.err += "cat: " + path + ": No such file or directory\n";
                result.status = 1;
            } else if (!_profile.root || _profile.summary_format == "unreadable") {
                result.err += "cat: " + path + ": Permission denied\n";
                result.status = 1;
            } else {
                result.out += regulator_summary(_profile.regulators, summary_format(_profile));
            }
        }
    } else if (name == "echo") {
        for (size_t i = 0; i < args.size(); ++i) result.out += (i ? " " : "") + args[i];
        result.out += "\n";
    } else {
        result = {"", "/system/bin/sh: " + name + ": not found\n", 127};
    }
    _status = result.status;
    return result;
}

std::string BoardShell::prompt() const {
    std::string p = _status != 0 ? std::to_string(_status) + "|" : "";
    return p + _profile.prompt_prefix + (_profile.root ? "# " : "$ ");
}

int BoardShell::interactive(int in_fd, int out_fd, int err_fd) {
    const bool terminal = _profile.terminal;
    if (terminal) write_all(out_fd, prompt());

    std::string pending;
    int commands = 0;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(in_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return _status;
        pending.append(buffer, static_cast<size_t>(n));

        size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();

            if (line.find_first_not_of(" \t") != std::string::npos) {
                if (_command_hook) {
                    _command_hook();
                } else {
                    ++commands;
                    int limit = _profile.faults.die_after_commands;
                    if (limit > 0 && commands > limit) ::_exit(1);
                    int silent_limit = _profile.faults.silent_after_commands;
                    if (silent_limit > 0 && commands > silent_limit)
                        for (;;) ::pause();
                }
            }
            if (terminal) write_all(out_fd, line + "\r\n");

            CommandOutput result = run(line);
            if (_exit_requested) {
                if (!_profile.faults.ignore_exit) return result.status;
                _exit_requested = false;
            }
            if (terminal) {
                // stderr and stdout share the terminal.
                write_all(out_fd, terminal_text(_merged) + prompt());
            } else {
                if (!result.out.empty()) write_all(out_fd, result.out);
                if (!result.err.empty()) write_all(err_fd, result.err);
            }
        }
    }
}

}  // namespace boardsim
