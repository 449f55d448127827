#pragma once
// The board profile, board.json beside the simulator: which boards adb lists,
// what the board can do, its registers, its regulators and the faults to act out.
#include <cstdint>
#include <filesystem>
#include <map>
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
    int late_reply_ms = 0;           // an `io` read answers this much later
    bool no_address_line = false;    // an `io` read prints its data without the address
    bool ignore_exit = false;        // the shell goes on after "exit"; the server after "shutdown"
    int die_after_commands = 0;      // the shell / server dies on the command after this many (0: never)
    int silent_after_commands = 0;   // ... or hangs there: alive, reading, never answering again (0: never)
    std::string memory_error;        // the debugger server's memory commands fail with this line
};

struct Profile {
    std::filesystem::path dir;  // where board.json is; the register state lives beside it
    std::string chip = "HV2200";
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
    Faults faults;
};

// Reads the profile; a missing file gives the defaults. Throws
// std::runtime_error for a file that is not a valid profile.
Profile load_profile(const std::filesystem::path& file);

}  // namespace boardsim
