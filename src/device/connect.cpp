/*
 * Connects to a board in one of three ways: through OpenOCD, to the adb board named in the
 * request, or to the single ready board adb lists. Failures come back as a Connection holding a
 * failure kind, the underlying cause and sometimes a word to fill into the message. choose_board
 * and unready_board derive the kind from adb's list, while connect_failure derives it from the
 * text of an exception. connect_failure_text then joins kind, fill and cause into the sentence to
 * show.
 */
#include "device/connect.h"

#include <algorithm>
#include <optional>

#include "model/ascii.h"
#include "model/debug_targets.h"
#include "model/log.h"

namespace lumaro {

namespace {

// Why no board is ready, from the states adb lists (none for no board at all).
ConnectFailure unready_board(const std::vector<AdbDevice::Board>& boards) {
    // The order of the tests is the priority when boards differ: one unauthorized board next to an
    // offline one gives unauthorized. A state that matches none of the tests counts as no board.
    auto any = [&](auto pred) { return std::any_of(boards.begin(), boards.end(), pred); };
    if (any([](const AdbDevice::Board& b) { return b.state == "unauthorized"; })) return ConnectFailure::unauthorized;
    // Matched by its beginning because adb can add an explanation after these words.
    if (any([](const AdbDevice::Board& b) { return b.state.starts_with("no permissions"); }))
        return ConnectFailure::no_permission;
    if (any([](const AdbDevice::Board& b) { return b.state == "offline"; })) return ConnectFailure::offline;
    return ConnectFailure::no_board;
}

// The failure of a board choice that found no board to connect, as its
// message tells it.
Connection board_choice_failure(const BoardChoice& choice, const std::vector<AdbDevice::Board>& boards,
                                const ConnectRequest& request) {
    Connection result;
    result.failure = choice.failure;
    // Only the ready boards are listed, since those are the ones that made the choice ambiguous.
    if (choice.failure == ConnectFailure::many_boards)
        for (const auto& b : boards)
            if (b.state == "device") result.boards.push_back(b.serial);
    if (choice.failure == ConnectFailure::no_board && !request.serial.empty())
        result.cause = "adb lists no board " + request.serial;
    return result;
}

// After the board asked for could not be reached: the failure that adb's
// list explains (not listed, not authorized, offline), or none when it lists
// the board as ready. The list that cannot be read explains nothing either.
Connection unready_board_failure(const ConnectRequest& request) {
    std::vector<AdbDevice::Board> boards;
    try {
        boards = AdbDevice::ListBoards(request.program_dir);
    } catch (const std::exception& e) {
        LOG_DEBUG("{}", e.what());
        return {};
    }
    const BoardChoice choice = choose_board(boards, request.serial);
    // An empty Connection means adb's list gives no reason; connect_device then rethrows the error
    // of the attempt itself.
    return choice.serial.empty() ? board_choice_failure(choice, boards, request) : Connection{};
}

}  // namespace

// Gives either a serial with failure none, or an empty serial with the reason. A board asked for
// by name is never replaced by another one, even if that is the only one ready.
BoardChoice choose_board(const std::vector<AdbDevice::Board>& boards, const std::string& wanted) {
    if (!wanted.empty()) {
        auto it = std::find_if(boards.begin(), boards.end(), [&](const AdbDevice::Board& b) { return b.serial == wanted; });
        if (it == boards.end()) return {{}, ConnectFailure::no_board};
        // Only this board's state is passed on, so the reason cannot come from another board in
        // the list.
        if (it->state != "device") return {{}, unready_board({*it})};
        return {it->serial, ConnectFailure::none};
    }
    std::vector<std::string> ready;
    for (const auto& b : boards)
        if (b.state == "device") ready.push_back(b.serial);
    if (ready.empty()) return {{}, unready_board(boards)};
    // Boards that are not ready do not count: one ready and one offline board connect without
    // complaint, two ready ones do not.
    if (ready.size() > 1) return {{}, ConnectFailure::many_boards};
    return {ready.front(), ConnectFailure::none};
}

// Sorts by words found in the lower-cased text, and the first match wins: a text with both
// "denied" and "halt" is reported as denied. The cause keeps its original spelling for the
// message.
Connection connect_failure(std::string_view text, const ConnectRequest& request) {
    Connection c;
    c.cause = std::string(text);
    const std::string lower = ascii_lower(c.cause);
    if (lower.find("denied") != std::string::npos) {
        c.failure = ConnectFailure::denied;
        c.fill = request.type == DEVICE_OPENOCD ? "OpenOCD" : "ADB";
    } else if (lower.find("halt") != std::string::npos) {
        c.failure = ConnectFailure::halt;
    } else if (lower.find("root failed") != std::string::npos) {
        c.failure = ConnectFailure::root;
    } else if (lower.find("io not found") != std::string::npos) {
        c.failure = ConnectFailure::io_missing;
    } else if (lower.starts_with(OcdDevice::kPortInUse)) {
        // The prefix is compared with lower-cased text, so kPortInUse has to be lower case itself
        // to match.
        c.failure = ConnectFailure::port_busy;
        // This is the port requested; connect_device overwrites it with the one the server was
        // told to use when it has an OcdDevice to ask.
        c.fill = std::to_string(request.ocd_port);
    } else {
        c.failure = ConnectFailure::other;
    }
    return c;
}

Connection connect_device(const ConnectRequest& request) {
    Connection result;
    const OcdDevice* ocd_port = nullptr;  // says which port the server was told to use
    try {
        if (request.type == DEVICE_OPENOCD) {
            // A stock OpenOCD configuration takes the place of the bundled
            // server; its file names the target, not our table.
            OcdOptions options;
            options.port = request.ocd_port;
            options.config = request.openocd_config;
            auto ocd = std::make_unique<OcdDevice>(request.program_dir, options, request.temp_dir);
            // The reference and ocd_port stay valid after the move below, which hands over
            // ownership but leaves the object where it is. Both are set before Connect, so the
            // handler at the end can ask for the port.
            OcdDevice& raw = *ocd;
            ocd_port = &raw;
            // Stored before connecting, so that a failed attempt can still hand the device to the
            // caller.
            result.device = std::move(ocd);
            std::optional<std::string> target = debugger_target(request.chip);
            // A chip without a known target is an error only for the bundled server. With a
            // configuration of the user's own, the lower-cased chip name is passed on instead.
            if (!target && options.config.empty())
                throw AdbFailure(request.chip + " is not a supported debugger target");
            raw.Connect(target.value_or(ascii_lower(request.chip)));
            raw.DoHalt();
        } else if (!request.serial.empty()) {
            // The board asked for is tried at once; adb's list is only read
            // to say why it could not be reached.
            result.device = std::make_unique<AdbDevice>(request.program_dir);
            try {
                result.device->Connect(request.serial);
            } catch (const std::exception&) {
                // This return carries no device, and neither does the one after a failed board
                // choice. When the list explains nothing, the throw below passes on the exception
                // from Connect.
                if (Connection unready = unready_board_failure(request); !unready.ok()) return unready;
                throw;
            }
        } else {
            const std::vector<AdbDevice::Board> boards = AdbDevice::ListBoards(request.program_dir);
            BoardChoice choice = choose_board(boards, request.serial);
            if (choice.serial.empty()) return board_choice_failure(choice, boards, request);
            result.device = std::make_unique<AdbDevice>(request.program_dir);
            result.device->Connect(choice.serial);
        }
    } catch (const std::exception& e) {
        LOG_DEBUG("{}", e.what());
        Connection failed = connect_failure(e.what(), request);
        // The port is asked of the device while result still owns it, before the move on the next
        // line.
        if (ocd_port && failed.failure == ConnectFailure::port_busy) failed.fill = std::to_string(ocd_port->telnet_port());
        // May be null, as when listing the boards failed before any device was made.
        failed.device = std::move(result.device);
        return failed;
    }
    return result;
}

// A "{}" in a message is a gap that connect_failure_text fills; the other messages are complete as
// they stand.
const char* connect_failure_message(ConnectFailure failure) {
    switch (failure) {
    case ConnectFailure::none: return "";
    case ConnectFailure::no_board: return "No found any devices";
    case ConnectFailure::many_boards: return "Found many device,please diconnect them";
    case ConnectFailure::unauthorized:
        return "The board has not authorized this computer: accept the USB debugging prompt on the board, then "
               "connect again";
    case ConnectFailure::no_permission: return "No permission to open the board's USB device: add a udev rule for it";
    case ConnectFailure::offline: return "The board is offline: reconnect its cable or restart adb on the board";
    case ConnectFailure::denied: return "{} Permission Denied,please chmod";
    case ConnectFailure::halt: return "OpenOCD failed to let cpu halted";
    case ConnectFailure::root: return "Root failed";
    case ConnectFailure::io_missing: return "IO command is not existed in the shell";
    case ConnectFailure::port_busy: return "Another debugger server is using port {}";
    case ConnectFailure::other: return "Connection failed";
    }
    // Reached only by a value outside the enumeration.
    return "Connection failed";
}

std::string connect_failure_text(const Connection& connection) {
    std::string text = connect_failure_message(connection.failure);
    // The gap is filled before the comparison below, so the cause is compared with the finished
    // message.
    if (auto at = text.find("{}"); at != std::string::npos) text.replace(at, 2, connection.fill);
    std::string_view cause = connection.cause;
    // "root failed: why" after "Root failed" says the same words twice.
    if (ascii_lower(cause.substr(0, text.size())) == ascii_lower(text)) {
        // For "root failed: no su" the first 11 characters match "Root failed" and go, then the ":
        // " goes, and the result is "Root failed: no su". A cause of just "root failed" leaves
        // nothing to add. Cutting the original text by this length works because lower-casing does
        // not change the length.
        cause.remove_prefix(text.size());
        if (cause.starts_with(": ")) cause.remove_prefix(2);
    }
    if (!cause.empty()) text += ": " + std::string(cause);
    return text;
}

}  // namespace lumaro
