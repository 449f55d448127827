// The adb client in front of the profile's boards, as Debian's adb behaves
// with pipes instead of a terminal.
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "board.h"
#include "board_shell.h"
#include "fd_util.h"
#include "personalities.h"

namespace boardsim {

namespace {

void out(const std::string& text) { write_all(1, text); }
void err(const std::string& text) { write_all(2, text); }

constexpr const char* kUsage =
    "Android Debug Bridge (board simulator)\n"
    "\n"
    "  adb [-s SERIAL] devices\n"
    "  adb [-s SERIAL] root\n"
    "  adb [-s SERIAL] shell [COMMAND...]\n";

// The board the command is for, or none after printing adb's error.
std::optional<AttachedBoard> select_board(const Profile& profile, const std::optional<std::string>& serial) {
    const AttachedBoard* board = nullptr;
    if (serial) {
        for (const auto& b : profile.boards)
            if (b.serial == *serial) board = &b;
        if (!board) {
            err("error: device '" + *serial + "' not found\n");
            return std::nullopt;
        }
    } else if (profile.boards.empty()) {
        err("error: no devices/emulators found\n");
        return std::nullopt;
    } else if (profile.boards.size() > 1) {
        err("error: more than one device/emulator\n");
        return std::nullopt;
    } else {
        board = &profile.boards.front();
    }
    if (board->state == "device") return *board;
    if (board->state == "unauthorized")
        err("error: device unauthorized.\n"
            "This adb server's $ADB_VENDOR_KEYS is not set\n"
            "Try 'adb kill-server' if that seems wrong.\n"
            "Otherwise check for a confirmation dialog on your device.\n");
    else if (board->state == "offline")
        err("error: device offline\n");
    else
        err("error: device '" + board->serial + "' is " + board->state + "\n");
    return std::nullopt;
}

int devices(const Profile& profile) {
    std::string text = profile.old_client ? "List of devices attached \n" : "List of devices attached\n";
    for (const auto& b : profile.boards) text += b.serial + "\t" + b.state + "\n";
    out(text + "\n");
    return 0;
}

int root(const Profile& profile) {
    // adb root ends with 0 even when the board refuses.
    out(profile.root ? "restarting adbd as root\n" : "adbd cannot run as root in production builds\n");
    return 0;
}

int shell(const Profile& profile, const std::vector<std::string>& command) {
    Board board(profile);
    BoardShell sh(profile, board);
    if (command.empty()) return sh.interactive(0, 1, 2);

    std::string line;
    for (const auto& word : command) line += (line.empty() ? "" : " ") + word;
    CommandOutput result = sh.run(line);
    out(result.out);
    err(result.err);
    return result.status;
}

}  // namespace

int run_adb(const Profile& profile, const std::vector<std::string>& args) {
    std::optional<std::string> serial;
    size_t i = 0;
    for (; i < args.size() && args[i] == "-s"; i += 2) {
        if (i + 1 == args.size()) {
            err("adb: -s requires an argument\n");
            return 1;
        }
        serial = args[i + 1];
    }
    if (i == args.size()) {
        err(kUsage);
        return 1;
    }
    const std::string& command = args[i];
    std::vector<std::string> rest(args.begin() + static_cast<long>(i) + 1, args.end());

    if (command != "devices" && command != "root" && command != "shell") {
        err("adb: unknown command " + command + "\n");
        return 1;
    }
    Board board(profile);
    if (board.start_adb_server()) {
        std::string started = "* daemon not running; starting now at tcp:5037\n* daemon started successfully\n";
        profile.old_client ? out(started) : err(started);
    }
    if (command == "devices") return devices(profile);
    if (!select_board(profile, serial)) return 1;
    if (command == "root") return root(profile);
    return shell(profile, rest);
}

}  // namespace boardsim
