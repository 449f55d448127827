#pragma once
// A throw-away program directory with the board simulator installed the way
// the program expects its tools:
//
//     <program_dir>/bin/linux/adb        copies of lumaro-boardsim
//     <program_dir>/bin/linux/openocd
//     <program_dir>/bin/linux/board.json the board profile
//
// Give AdbDevice / OcdDevice (or a MainFrame under test) program_dir(). The
// profile is plain JSON (see default_profile() for the common keys, and
// tools/boardsim/profile.h for all of them); change it with write_profile()
// before the next adb or openocd process starts. Register values written by
// the program persist beside the profile and can be checked with
// read_register(). Everything is removed when the object goes.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "device/adb_exceptions.h"
#include "model/json.h"
#include "support/temp_dir.h"

namespace lumaro {

class BoardSim {
public:
    explicit BoardSim(const Json& profile = default_profile());

    // One attached root board "HV2200SIM01" with `io`, a modern (raw) shell,
    // a few registers (0xfd5f8000 = 0x12345678 with write-enable mask,
    // 0xff000010 = 0xa5, read-only 0xfd8a0070 = 0x5), a small regulator tree
    // and no faults. The debugger port is the simulator's default, 4444.
    static Json default_profile();
    // default_profile() with a JSON merge patch applied (null: no change).
    static Json profile_with(const Json& patch);

    const std::filesystem::path& program_dir() const { return _dir.path(); }
    std::filesystem::path bin_dir() const { return _dir.path() / "bin" / "linux"; }
    const Json& profile() const { return _profile; }
    // The port the openocd personality listens on.
    uint16_t ocd_port() const;

    void write_profile(const Json& profile);
    // chmod a-x (or back) on "adb" or "openocd".
    void set_executable(std::string_view tool, bool executable);
    void remove_tool(std::string_view tool);

    // The board's register as the simulator holds it (runs lumaro-boardsim).
    uint32_t read_register(uint32_t address) const;

    // A loopback port that nothing listened on a moment ago.
    static uint16_t free_port();

private:
    TempDir _dir;
    Json _profile;
};

// The text of the AdbFailure that f raises ("" when it raises none).
template <typename F>
std::string failure_text(F&& f) {
    try {
        f();
    } catch (const AdbFailure& e) {
        return e.text();
    }
    return "";
}

}  // namespace lumaro
