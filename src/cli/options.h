#pragma once
// The command line's grammar: global options, the command, its operands and
// options, and the help texts that describe them.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "device/device.h"

namespace lumaro::cli {

// How a command takes --chip.
enum class ChipRule { none, optional, required };

struct CommandInfo {
    std::string_view name;
    std::string_view operands;  // as the usage line shows them
    std::size_t min_operands;
    std::size_t max_operands;
    ChipRule chip;
    bool takes_set;             // --set KEY=VALUE
    bool writes;                // may write to the board: takes --force and --no-journal
    std::string_view summary;   // one line for the program's help
    std::string_view details;   // the rest of the command's help
};

// Every command, in the order the help lists them.
const std::vector<CommandInfo>& commands();
const CommandInfo* find_command(std::string_view name);

struct Options {
    std::optional<std::filesystem::path> program_dir;
    std::optional<DeviceType> device;  // none: the settings' DEVICE
    std::string serial;
    bool json = false;
    // Writes go ahead although the board, its supply or the kernel's claims
    // speak against them (each doubt still gets its warning line).
    bool force = false;
    // Writes go ahead although the write journal cannot be written.
    bool no_journal = false;
    // Moves the debugger server's port; only the tests use it.
    std::optional<uint16_t> ocd_port;
    bool help = false;

    std::string command;  // empty when none was given
    std::vector<std::string> operands;
    std::string chip;
    std::vector<std::pair<std::string, std::string>> sets;  // in the order given
    bool all = false;  // gpio --all: every GPIO of the chip
};

// Reads the arguments after the program name; options may stand anywhere,
// "--" ends them, "--name=value" and "--name value" are the same. Checks
// everything that needs no chip or board. Throws UsageError. With --help only
// the command's name is checked.
Options parse_options(const std::vector<std::string>& args);

std::string program_help();
// The help of a known command.
std::string command_help(const CommandInfo& command);

}  // namespace lumaro::cli
