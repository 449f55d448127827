// lumaro-boardsim: a simulated board. `lumaro-boardsim adbd` is the board's
// adbd for the real adb client; installed as bin/linux/adb it imitates the adb
// client in front of the board instead; installed as bin/linux/openocd it is
// the debugger server. Under its own name it also reads and writes the
// board's registers and prints its regulator summary, for people and tests.
// The board profile is board.json beside the executable (or --profile FILE).
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "board.h"
#include "model/hex.h"
#include "personalities.h"
#include "profile.h"
#include "summary.h"

namespace {

namespace fs = std::filesystem;

// Beside the executable as it was started (a copy or a link named adb),
// not where a link points to.
fs::path own_dir(const char* argv0) {
    std::string started = argv0 ? argv0 : "";
    if (started.find('/') != std::string::npos) return fs::absolute(fs::path(started)).parent_path();
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path();
}

constexpr const char* kUsage =
    "usage: lumaro-boardsim [--profile board.json] COMMAND\n"
    "  adbd [--port N] [--state device|unauthorized|offline]\n"
    "                     serve the board to the adb server on 127.0.0.1\n"
    "  read ADDR          print the 32-bit register at ADDR\n"
    "  write ADDR VALUE   write it (mask and read-only rules apply)\n"
    "  summary            print the regulator summary\n"
    "Installed as adb or openocd it acts as that program.\n";

int run_cli(const fs::path& default_profile, std::vector<std::string> args) {
    fs::path profile_file = default_profile;
    if (args.size() >= 2 && args[0] == "--profile") {
        profile_file = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) {
        std::cerr << kUsage;
        return 1;
    }
    if (args[0] == "adbd") return boardsim::run_adbd(profile_file, {args.begin() + 1, args.end()});
    boardsim::Profile profile = boardsim::load_profile(profile_file);
    boardsim::Board board(profile);
    try {
        if (args[0] == "read" && args.size() == 2) {
            auto bytes = board.read(lumaro::parse_auto_base(args[1]), 4);
            uint32_t word = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24;
            std::cout << fmt::format("0x{:08x}\n", word);
            return 0;
        }
        if (args[0] == "write" && args.size() == 3) {
            board.write(lumaro::parse_auto_base(args[1]) & ~3u, lumaro::parse_auto_base(args[2]), 4);
            return 0;
        }
        if (args[0] == "summary" && args.size() == 1) {
            std::cout << boardsim::regulator_summary(profile.regulators, boardsim::summary_format(profile));
            return 0;
        }
    } catch (const std::invalid_argument& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    std::cerr << kUsage;
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path dir = own_dir(argv[0]);
    std::string name = fs::path(argv[0] ? argv[0] : "").filename().string();
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (name == "adb") return boardsim::run_adb(boardsim::load_profile(dir / "board.json"), args);
        if (name == "openocd") return boardsim::run_openocd(boardsim::load_profile(dir / "board.json"), args);
        return run_cli(dir / "board.json", args);
    } catch (const std::exception& e) {
        std::cerr << "lumaro-boardsim: " << e.what() << "\n";
        return 1;
    }
}
