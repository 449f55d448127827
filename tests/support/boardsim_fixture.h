#pragma once
// A throw-away program directory with a simulated board behind the adb
// client and the simulator as the debugger server:
//
//     <program_dir>/bin/linux/adb        the system's adb (a link), or the
//                                        simulator imitating the client
//     <program_dir>/bin/linux/openocd    a copy of lumaro-boardsim
//     <program_dir>/bin/linux/board.json the board profile
//
// By default every board of the profile's "boards" whose state is device,
// unauthorized or offline is a `lumaro-boardsim adbd` on a loopback port,
// connected to this test process's own adb server (see adb_server.h) and
// listed by `adb devices` as 127.0.0.1:PORT (serial()) in that state. Boards
// in other states ("no permissions (...)", "recovery") and an old client's
// output only exist with Client::Imitated, where bin/linux/adb is the
// simulator acting as the client and the profile's serials are used.
//
// Give AdbDevice / OcdDevice (or a MainFrame under test) program_dir(). The
// profile is plain JSON (see default_profile() for the common keys, and
// tools/boardsim/profile.h for all of them); change it with write_profile():
// adbd reads it again for every connection and every command (the boards
// themselves stay as started). Register values written by the program
// persist beside the profile and can be checked with read_register().
// Everything is removed, disconnected and ended when the object goes.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/adb_exceptions.h"
#include "model/json.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace lumaro {

class BoardSim {
public:
    enum class Client {
        Real,      // the system's adb client and server, in front of adbd boards
        Imitated,  // lumaro-boardsim as bin/linux/adb, for what the real client cannot show
    };

    // Throws std::runtime_error when a board does not reach its state in
    // `adb devices` within a few seconds.
    explicit BoardSim(const Json& profile = default_profile(), Client client = Client::Real);
    // The same, installed into a program directory that someone else owns.
    BoardSim(const std::filesystem::path& program_dir, const Json& profile, Client client = Client::Real);
    ~BoardSim();
    BoardSim(const BoardSim&) = delete;
    BoardSim& operator=(const BoardSim&) = delete;

    // One attached root board "HV2200SIM01" with `io`, a modern board's shell
    // (shell protocol v2, raw with pipes; "shell_v2": false or "terminal":
    // true make it an old board), a few registers (0xfd5f8000 = 0x12345678
    // with write-enable mask, 0xff000010 = 0xa5, read-only 0xfd8a0070 = 0x5),
    // the sample HV2200's identity (compatible strings, its identity register),
    // a small regulator tree and no faults. The debugger port is the
    // simulator's default, 4444.
    static Json default_profile();
    // default_profile() with a JSON merge patch applied (null: no change).
    static Json profile_with(const Json& patch);

    const std::filesystem::path& program_dir() const { return _path; }
    std::filesystem::path bin_dir() const { return _path / "bin" / "linux"; }
    const Json& profile() const { return _profile; }
    // The port the openocd personality listens on.
    uint16_t ocd_port() const;

    // The serial adb knows board i by: "127.0.0.1:PORT" of the i-th started
    // adbd, or the profile's i-th serial with Client::Imitated.
    std::string serial(size_t i = 0) const;
    // Runs bin/linux/adb with args (and the whole of input as its standard
    // input), bounded by a deadline.
    ToolRun adb(const std::vector<std::string>& args, std::string_view input = {}) const;

    void write_profile(const Json& profile);
    // chmod a-x (or back) on "adb" or "openocd". A link to the system's adb
    // becomes a copy first: the system's own file is never changed.
    void set_executable(std::string_view tool, bool executable);
    void remove_tool(std::string_view tool);

    // The board's register as the simulator holds it (runs lumaro-boardsim).
    uint32_t read_register(uint32_t address) const;

    // A loopback port that nothing listened on a moment ago.
    static uint16_t free_port();

private:
    class Adbd;

    void install();

    std::optional<TempDir> _own_dir;
    std::filesystem::path _path;
    Json _profile;
    Client _client;
    std::vector<std::unique_ptr<Adbd>> _boards;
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
