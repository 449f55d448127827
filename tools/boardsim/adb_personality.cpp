// The adb client in front of the profile's boards, as Debian's adb behaves
// with pipes instead of a terminal.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>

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
    "  adb [-s SERIAL] get-state\n"
    "  adb [-s SERIAL] root\n"
    "  adb [-s SERIAL] shell [COMMAND...]\n";

// The board -s names (or the only one), or none after printing adb's error.
const AttachedBoard* find_board(const Profile& profile, const std::optional<std::string>& serial) {
    if (serial) {
        for (const auto& b : profile.boards)
            if (b.serial == *serial) return &b;
        err("error: device '" + *serial + "' not found\n");
        return nullptr;
    }
    if (profile.boards.empty()) {
        err("error: no devices/emulators found\n");
        return nullptr;
    }
    if (profile.boards.size() > 1) {
        err("error: more than one device/emulator\n");
        return nullptr;
    }
    return &profile.boards.front();
}

// adb's words for a board in a state it cannot talk to.
void state_error(const AttachedBoard* board) {
    if (board->state == "unauthorized")
        err("error: device unauthorized.\n"
            "This adb server's $ADB_VENDOR_KEYS is not set\n"
            "Try 'adb kill-server' if that seems wrong.\n"
            "Otherwise check for a confirmation dialog on your device.\n");
    else if (board->state == "offline")
        err("error: device offline\n");
    else
        err("error: device '" + board->serial + "' is " + board->state + "\n");
}

// The board the command is for, or none after printing adb's error.
std::optional<AttachedBoard> select_board(const Profile& profile, const std::optional<std::string>& serial) {
    const AttachedBoard* board = find_board(profile, serial);
    if (!board) return std::nullopt;
    if (board->state == "device") return *board;
    state_error(board);
    return std::nullopt;
}

int get_state(const Profile& profile, const std::optional<std::string>& serial) {
    // A board adb can talk to names its state; the others fail as a shell would.
    static const std::set<std::string> reachable{"device", "recovery", "rescue", "sideload", "bootloader"};
    const AttachedBoard* board = find_board(profile, serial);
    if (!board) return 1;
    if (!reachable.count(board->state)) {
        state_error(board);
        return 1;
    }
    out(board->state + "\n");
    return 0;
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

int shell(const Profile& profile, const std::string& serial, const std::vector<std::string>& command) {
    Board board(profile);
    // Only the interactive shell of an old board is a terminal.
    BoardShell sh(profile, board, {0, 1, 2, profile.terminal && command.empty()});
    int commands = 0;
    auto count_command = [&] {
        // A board that drops off the bus takes the shell with it: the client
        // ends as adb does when its stream closes without an exit status.
        if (!board.count_command(serial)) ::_exit(0);
        ++commands;
        const Faults& f = profile.faults;
        if (f.die_after_commands > 0 && commands > f.die_after_commands) ::_exit(1);
        if (f.silent_after_commands > 0 && commands > f.silent_after_commands)
            for (;;) ::pause();
    };
    sh.set_command_hook(count_command);
    if (command.empty()) return sh.interactive();

    std::string line;
    for (const auto& word : command) line += (line.empty() ? "" : " ") + word;
    count_command();
    return sh.run(line);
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

    if (command != "devices" && command != "get-state" && command != "root" && command != "shell") {
        err("adb: unknown command " + command + "\n");
        return 1;
    }
    Board board(profile);
    if (board.start_adb_server()) {
        std::string started = "* daemon not running; starting now at tcp:5037\n* daemon started successfully\n";
        profile.old_client ? out(started) : err(started);
    }
    // A board that dropped off is not there for any command.
    Profile present = profile;
    const std::set<std::string> gone = board.gone_boards();
    std::erase_if(present.boards, [&](const AttachedBoard& b) { return gone.count(b.serial) > 0; });

    if (command == "devices") return devices(present);
    if (command == "get-state") return get_state(present, serial);
    std::optional<AttachedBoard> chosen = select_board(present, serial);
    if (!chosen) return 1;
    if (command == "root") return root(present);
    return shell(present, chosen->serial, rest);
}

}  // namespace boardsim
