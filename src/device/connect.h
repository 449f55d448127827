#pragma once
// Connecting to the board, as both the window's Connect and the command line
// do it: which ADB board, which debugger target and server options, and which
// message a failure earns. The messages are given in English here; the
// window pairs them with their Chinese texts.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "device/adb_device.h"
#include "device/device.h"
#include "device/ocd_device.h"

namespace lumaro {

// Why a connection did not come about; each has its own message.
enum class ConnectFailure {
    none,
    no_board,       // no board ready (or not the one asked for)
    many_boards,    // several ready and none chosen
    unauthorized,   // listed, but waiting for the user's consent on the board
    no_permission,  // listed, but its USB device may not be opened
    offline,
    denied,         // a tool may not be run: "{}" is the device kind
    halt,
    root,
    io_missing,
    port_busy,      // another debugger server holds the port: "{}" is the port
    other,
};

struct ConnectRequest {
    std::filesystem::path program_dir;
    // The program's temporary folder; empty for Temp in the program directory.
    std::filesystem::path temp_dir;
    DeviceType type = DEVICE_ADB;
    // OpenOCD: the open chip, whose debugger target the bundled server runs.
    std::string chip;
    // ADB: the board to use; empty for the one board that is ready.
    std::string serial;
    // OpenOCD: the settings' "OPENOCD_CONFIG"; empty for the bundled server.
    std::string openocd_config;
    // OpenOCD: where the server's telnet port is. Only tests move it.
    uint16_t ocd_port = OcdDevice::kDefaultPort;
};

struct Connection {
    // The device that was made, connected or not: a board whose halt or root
    // failed stays attached, so the caller can still disconnect it. Null when
    // no device was made (no board to choose).
    std::unique_ptr<Device> device;
    ConnectFailure failure = ConnectFailure::none;
    // The device layer's own words; empty for the board-choice failures.
    std::string cause;
    // What stands for "{}" in the failure's message.
    std::string fill;
    // The ready boards' serials, when there were several and none was chosen.
    std::vector<std::string> boards;

    bool ok() const { return failure == ConnectFailure::none; }
};

// Chooses the board, makes the device, connects it (and halts the processor
// through OpenOCD). Never throws: every failure is in the result.
Connection connect_device(const ConnectRequest& request);

// The board to connect among those adb lists: the one asked for when it is
// ready, else the only ready one. On failure `failure` says why and `serial`
// is empty.
struct BoardChoice {
    std::string serial;
    ConnectFailure failure = ConnectFailure::none;
};
BoardChoice choose_board(const std::vector<AdbDevice::Board>& boards, const std::string& wanted);

// The failure a device-layer text stands for ("denied", "halt", ...), with
// the text as its cause and what fills its message; no device.
Connection connect_failure(std::string_view text, const ConnectRequest& request);

// The English message of a failure, with its "{}" place still open.
const char* connect_failure_message(ConnectFailure failure);
// The English message with its place filled and the cause after ": ".
std::string connect_failure_text(const Connection& connection);

}  // namespace lumaro
