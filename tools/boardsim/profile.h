#pragma once
// The board profile, board.json beside the simulator: which boards adb lists,
// what the board can do, its registers, its regulators and the faults to act out.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace boardsim {

struct Consumer {
    std::string name;
    int use = 0;
    int current_ma = 0;
    bool load = false;  // a load is registered although the consumer is not enabled
    int min_mv = 0;
    int max_mv = 0;
};

struct Regulator {
    std::string name;
    int use = 0;
    int open = 0;
    int bypass = 0;
    std::string opmode = "unknown";
    int voltage_mv = 0;
    int current_ma = 0;
    int min_mv = 0;
    int max_mv = 0;
    std::vector<Consumer> consumers;
    std::vector<Regulator> children;
};

struct AttachedBoard {
    std::string serial;
    std::string state = "device";  // everything after the tab of `adb devices`
};

struct Faults {
    // The board takes this long per exchange: the first read answered after
    // each piece of input (a shell read, a telnet packet) waits this long once,
    // so one read is this much late and forty pipelined reads no later.
    int late_reply_ms = 0;
    bool no_address_line = false;    // an `io` read prints its data without the address
    bool ignore_exit = false;        // the shell goes on after "exit"; the server after "shutdown"
    int die_after_commands = 0;      // the shell / server dies on the command after this many (0: never)
    int silent_after_commands = 0;   // ... or hangs there: alive, reading, never answering again (0: never)
    std::string memory_error;        // the debugger server's memory commands fail with this line
    // The debugger server's writes (`mww` and kin, the bundled `io` write)
    // answer this line, write_error_delay_ms late, and write nothing ("": they work).
    std::string write_error;
    int write_error_delay_ms = 0;
    // `cat` of the regulator summary stalls this long halfway through its lines,
    // as a kernel reading a PMIC over I2C does (0: no stall) ...
    int summary_stall_ms = 0;
    // ... and/or comes in pieces of this many bytes with this gap between them (0: whole).
    int summary_chunk_bytes = 0;
    int summary_chunk_gap_ms = 0;
    // An old board's terminal prints the prompt after the echo of each line and the
    // command's output right behind it on the same line, and no prompt after the output.
    bool prompt_on_reply_line = false;
    // The board drops off after this many commands (0: never). The imitated
    // client: the next command ends the shell and the board is gone from
    // `adb devices` for good (kept beside board.json). adbd: as die_after_commands.
    int drop_after_commands = 0;
    // `cat` of the compatible strings answers this much late (0: at once).
    int compatible_delay_ms = 0;
    // Writes are made, then answered this much late (0: at once).
    int write_delay_ms = 0;
    // The board's shell ends right after making a write, before it answers.
    bool drop_after_write = false;
    // An `io` read prints only the first half of the bytes asked for.
    bool short_io_rows = false;
    // The summary gets this many more regulator rows, for a tree far larger than any board's.
    int summary_extra_rows = 0;
    // Reads of these addresses fail on the debugger, as another chip's
    // unmapped identity register does on real silicon.
    std::set<uint32_t> unmapped;
};

// One pin a kernel driver has claimed, by our GPIO name ("gpio1b2").
struct PinClaim {
    std::string pin;
    std::string owner;       // the device that muxed it; empty: none
    std::string gpio_owner;  // the GPIO user's label ("gpio0:1"); empty: none
    std::string function;    // the mux setting, printed when both are given
    std::string group;
    bool hog = false;
};

// A pin controller whose pinmux-pins cannot be read: cat says error.
struct FailingPinctrl {
    std::string controller;
    std::string error = "Invalid argument";
};

// debugfs's pinmux-pins of the board's one pin controller.
struct Pinctrl {
    std::string controller = "pinctrl";
    bool strict = false;  // the strict controllers' owner form
    std::vector<PinClaim> claims;
    // Printed instead of the rows made from claims, when given (bytes that are no claims file).
    std::optional<std::string> text;
    // Controllers after this one that the pattern also matches, whose files fail.
    std::vector<FailingPinctrl> failing;
};

struct Profile {
    std::filesystem::path dir;  // where board.json is; the register state lives beside it
    std::string chip = "HV2200";
    // The root node's compatible strings (/proc/device-tree/compatible), most
    // specific first; none: the board booted without a device tree. A test
    // gives a board another chip's strings to make it the wrong board.
    std::optional<std::vector<std::string>> compatible;
    std::vector<AttachedBoard> boards{{"HV2200SIM01", "device"}};
    bool root = true;
    bool has_io = true;
    bool terminal = false;     // an old board: the shell is a terminal
    // What the board's adbd offers (the adbd personality):
    bool shell_v2 = true;      // false: an old board, legacy shell only ("terminal" implies it)
    std::string adbd_root;     // "already", "restart" or "production"; from "root" when not given
    bool mem_access = true;    // false: `io` cannot open /dev/mem even as root
    std::string prompt_prefix; // before "# " in an old board's prompt, e.g. "hv2200_evb:/ "
    std::string summary_format = "current";  // "old" (before kernel 4.20) or "unreadable"
    bool old_client = false;   // an old adb client: heading with a trailing blank, daemon lines on stdout
    uint16_t ocd_port = 4444;  // a stock configuration's telnet_port wins
    int ocd_listen_delay_ms = 0;  // the debugger server opens its port only this much later
    // "ok"; "timeout" (the target does not obey), "not_examined" (it was never
    // reached) or "no_target" (the configuration created none)
    std::string halt = "ok";
    std::map<uint32_t, uint32_t> registers;  // reset values; other addresses read 0
    std::set<uint32_t> mask_registers;       // 16-bit write-enable mask in the high half
    std::set<uint32_t> read_only;            // writes are ignored
    std::map<uint32_t, uint32_t> read_only_bits;  // these bits of the register keep their value
    std::vector<Regulator> regulators;
    // The kernel's pin claims ("pin_claims"); none: the board has no pinmux-pins file.
    std::optional<Pinctrl> pinctrl;
    Faults faults;
};

// Reads the profile; a missing file gives the defaults. Throws
// std::runtime_error for a file that is not a valid profile.
Profile load_profile(const std::filesystem::path& file);

}  // namespace boardsim
