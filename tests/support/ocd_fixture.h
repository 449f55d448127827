#pragma once
// What the debugger server tests share: a program directory with a debugger
// server installed as bin/linux/openocd (the board simulator, or Debian's
// real OpenOCD behind a small wrapper script), configurations the real
// OpenOCD runs without hardware, a debugger server of somebody else's, and
// checks on ports and child processes. Every server listens on a free
// loopback port of its own and is ended by its own process id.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/json.h"
#include "support/loopback.h"
#include "support/temp_dir.h"

namespace lumaro {

class ChildProcess;

// Registers of the boards in these tests: 0xfd5f8000 = 0x12345678 (with a
// write-enable mask on the simulator), 0xff000010 = 0xa5.
const std::map<uint32_t, uint32_t>& ocd_test_registers();

// A program directory whose bin/linux/openocd is the board simulator, with a
// profile whose debugger port is a free one.
class OcdSim {
public:
    // patch: a JSON merge patch onto the default profile.
    explicit OcdSim(const Json& patch = nullptr);

    const std::filesystem::path& program_dir() const { return _dir.path(); }
    std::filesystem::path bin_dir() const { return _dir.path() / "bin" / "linux"; }
    uint16_t port() const { return _profile.at("ocd_port").get<uint16_t>(); }
    const Json& profile() const { return _profile; }
    void write_profile(const Json& profile);
    // A stock configuration in the program directory (name relative to it);
    // it moves the telnet port to port() as a user's file could.
    std::filesystem::path write_config(const std::string& name = "board.cfg") const;
    // The register as the simulator holds it.
    uint32_t read_register(uint32_t address) const;

private:
    TempDir _dir;
    Json _profile;
};

// Debian's openocd, or none when it is not installed (the tests that need it
// are skipped then).
std::optional<std::filesystem::path> real_openocd();

// A configuration the real OpenOCD runs without hardware: the dummy adapter,
// one JTAG tap and a `testee` target (whose halt works and whose memory
// commands fail), telnet on 127.0.0.1:port, no GDB or Tcl port. after_init is
// Tcl run once the target exists. with_target false leaves the target out.
std::string no_hardware_config(uint16_t port, std::string_view after_init = {}, bool with_target = true);

// Tcl that keeps registers in an array and serves the board's `io` command
// over it, as the bundled server does.
std::string tcl_io_command(const std::map<uint32_t, uint32_t>& registers);
// Tcl `mdw` / `mww` over the same kind of array, in the real answers' format.
std::string tcl_memory_commands(const std::map<uint32_t, uint32_t>& registers);

// A program directory whose bin/linux/openocd runs Debian's openocd: "-r
// TARGET" (the bundled server's command line) becomes "-f bundled.cfg" with
// the given configuration; any other command line goes to it unchanged.
class RealOcd {
public:
    RealOcd(const std::filesystem::path& openocd, const std::string& bundled_config);
    const std::filesystem::path& program_dir() const { return _dir.path(); }
    // Writes a file into the program directory and gives its path.
    std::filesystem::path write_file(const std::string& name, const std::string& text) const;

private:
    TempDir _dir;
};

// A debugger server that is not ours: started by the test from a folder of
// its own, as a user would start one, and ended by the test.
class ForeignServer {
public:
    // The simulator copied to another folder as `openocd`, started with
    // "-r TARGET" on port.
    static std::unique_ptr<ForeignServer> simulator(uint16_t port);
    // Debian's openocd with a no-hardware configuration on port.
    static std::unique_ptr<ForeignServer> real(const std::filesystem::path& openocd, uint16_t port);
    ~ForeignServer();

    pid_t pid() const;
    bool running();

private:
    ForeignServer() = default;
    void start(const std::filesystem::path& executable, const std::vector<std::string>& args, uint16_t port);

    TempDir _dir;
    std::unique_ptr<ChildProcess> _process;
};

// A telnet session as raw bytes: what a peer receives, taken until the
// server has been quiet a moment (or has closed the connection).
class RawTelnet {
public:
    // Knocks until the server takes the connection (at most a few seconds):
    // a probe that connects and leaves would show up in a session as a log
    // line.
    explicit RawTelnet(uint16_t port);
    ~RawTelnet();
    RawTelnet(const RawTelnet&) = delete;
    RawTelnet& operator=(const RawTelnet&) = delete;
    bool connected() const { return _connected; }
    void send(std::string_view text);
    // "<closed>" marks the end of the connection.
    std::string receive();

private:
    int _fd = -1;
    bool _connected = false;
};

// A late answer's failure text with its measured time as N ("read fail:
// answered after N ms; deadline 400 ms"): the time varies, the deadline not.
std::string with_time_named(std::string text);

// True when something accepts connections on 127.0.0.1:port.
bool port_accepts(uint16_t port);
// Waits until 127.0.0.1:port accepts, at most limit.
bool wait_for_port(uint16_t port, std::chrono::milliseconds limit = std::chrono::seconds(5));
// Children of this test process that have ended and were never reaped.
std::vector<pid_t> zombie_children();

}  // namespace lumaro
