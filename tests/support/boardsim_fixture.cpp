/*
 * Fills a program directory with the tools and the profile of a simulated board and, for
 * Client::Real, runs one adbd child for each board to be listed. install() does this for both
 * constructors and writes the profile before it starts a board, because each child is given the
 * path of board.json. An Adbd reads its port from the child's output, builds its serial from it,
 * connects through the shared AdbServer and polls until the listing shows the wanted state. Later
 * calls such as write_profile() and read_register() work on that same board.json.
 */
#include "support/boardsim_fixture.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>

#include "device/process.h"
#include "model/hex.h"
#include "support/adb_server.h"
#include "support/executable_file.h"
#include "support/loopback.h"

namespace lumaro {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One board: `lumaro-boardsim adbd` on a loopback port, connected to the
// test's adb server and shown by `adb devices` in its state.
class BoardSim::Adbd {
public:
    Adbd(const fs::path& profile_file, const std::string& state)
        : _process({LUMARO_BOARDSIM, {"adbd", "--profile", profile_file.string(), "--state", state}, Stream::Null,
                    Stream::Pipe, Stream::Null}) {
        // A constructor that throws gets no destructor call, so a board that was already connected
        // has to be disconnected here, before the exception goes on.
        try {
            _serial = "127.0.0.1:" + read_port();
            connect(state);
        } catch (...) {
            stop();
            throw;
        }
    }
    ~Adbd() { stop(); }
    Adbd(const Adbd&) = delete;
    Adbd& operator=(const Adbd&) = delete;

    const std::string& serial() const { return _serial; }

private:
    // adbd prints its port as soon as it listens.
    std::string read_port() {
        // With a blocking read, a child that prints nothing would hold the loop and the
        // five-second limit would not be checked.
        _process.set_output_nonblocking();
        std::string text;
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (text.find('\n') == std::string::npos) {
            // The line may arrive in pieces, so the text is gathered until a newline shows that
            // the port number is complete.
            text += _process.read_output(64);
            if (text.find('\n') != std::string::npos) break;
            if (!_process.running() || std::chrono::steady_clock::now() > until)
                throw std::runtime_error("lumaro-boardsim adbd did not start");
            std::this_thread::sleep_for(5ms);
        }
        return text.substr(0, text.find('\n'));
    }

    void connect(const std::string& state) {
        const AdbServer& server = AdbServer::instance();
        // Declared outside the if so that the client lives through the polling below; it ends when
        // connect() returns or throws.
        std::optional<ChildProcess> waiting;
        if (state == "offline") {
            // The server waits ten seconds for a board that never answers; the
            // board is listed as offline at once and stays so when the client goes.
            waiting.emplace(ProcessOptions{server.adb(), {"connect", _serial}, Stream::Null, Stream::Null, Stream::Null});
        } else {
            server.run({"connect", _serial});
        }
        std::string seen;
        const auto until = std::chrono::steady_clock::now() + 5s;
        // The listing decides, not the client's exit status: the result of "connect" is not looked
        // at, and a board may take a moment to reach its state.
        while ((seen = server.state_of(_serial)) != state) {
            if (std::chrono::steady_clock::now() > until)
                throw std::runtime_error("adb devices shows " + _serial + " as '" + seen + "', not " + state);
            std::this_thread::sleep_for(20ms);
        }
    }

    // Disconnects while the child still runs, then ends it. An empty _serial means that
    // read_port() failed, so the server was never told of this board.
    void stop() {
        if (!_serial.empty()) AdbServer::instance().run({"disconnect", _serial}, 10s);
        if (_process.running()) {
            ::kill(_process.pid(), SIGTERM);
            _process.wait_for(2s);  // and the ChildProcess kills what is left
        }
    }

    ChildProcess _process;
    std::string _serial;
};

// Only this constructor fills _own_dir. With the other one it stays empty, and the caller's
// directory is left in place when the object goes.
BoardSim::BoardSim(const Json& profile, Client client) : _own_dir(std::in_place), _profile(profile), _client(client) {
    _path = _own_dir->path();
    install();
}

BoardSim::BoardSim(const fs::path& program_dir, const Json& profile, Client client)
    : _path(program_dir), _profile(profile), _client(client) {
    install();
}

void BoardSim::install() {
    fs::create_directories(bin_dir());
    copy_executable(LUMARO_BOARDSIM, bin_dir() / "openocd");
    write_profile(_profile);
    // A directory that was used before may still hold an adb, and create_symlink fails on an
    // existing name. Removing a missing file is no error.
    fs::remove(bin_dir() / "adb");
    if (_client == Client::Imitated) {
        copy_executable(LUMARO_BOARDSIM, bin_dir() / "adb");
        return;
    }
    fs::create_symlink(AdbServer::instance().adb(), bin_dir() / "adb");
    for (const Json& board : _profile.value("boards", Json::array())) {
        // Boards in other states are skipped and take no place in _boards. With the states device,
        // recovery, offline, serial(1) is the offline board here but the recovery board with
        // Client::Imitated.
        std::string state = board.value("state", "device");
        if (state == "device" || state == "unauthorized" || state == "offline")
            _boards.push_back(std::make_unique<Adbd>(bin_dir() / "board.json", state));
    }
}

// Adbd is a complete type only in this file, so the destructor cannot be defaulted in the header.
// Members go in reverse order of declaration: the boards disconnect and end before _own_dir
// removes their folder.
BoardSim::~BoardSim() = default;

// Both branches use at(), so an index past the last board throws.
std::string BoardSim::serial(size_t i) const {
    if (_client == Client::Imitated) return _profile.at("boards").at(i).at("serial").get<std::string>();
    return _boards.at(i)->serial();
}

ToolRun BoardSim::adb(const std::vector<std::string>& args, std::string_view input) const {
    return run_tool(bin_dir() / "adb", args, input);
}

Json BoardSim::profile_with(const Json& patch) {
    Json p = default_profile();
    // A merge patch goes into objects but replaces arrays whole: a patch with "boards" must list
    // every board wanted, while one register can be added alone. A null value inside the patch
    // deletes its key.
    if (!patch.is_null()) p.merge_patch(patch);
    return p;
}

Json BoardSim::default_profile() {
    // Regulators nest through "children": vcc_sys has use 3, the 2 of vcc_1v8 plus the 1 of
    // vcc_3v3. The read-only addresses also need an entry in "registers" for their values.
    return Json::parse(R"({
        "chip": "HV2200",
        "compatible": ["halvorn,hv2200-evb", "halvorn,hv2200"],
        "boards": [{"serial": "HV2200SIM01", "state": "device"}],
        "root": true,
        "has_io": true,
        "halt": "ok",
        "registers": {"0xfd5f8000": "0x12345678", "0xff000010": "0x000000a5", "0xfd8a0070": "0x00000005",
                      "0xf4180ff0": "0x00012200"},
        "mask_registers": ["0xfd5f8000"],
        "read_only": ["0xfd8a0070", "0xf4180ff0"],
        "regulators": [
            {"name": "vcc_sys", "use": 3, "open": 3, "bypass": 0, "opmode": "unknown", "voltage_mv": 5000,
             "current_ma": 0, "min_mv": 5000, "max_mv": 5000, "consumers": [], "children": [
                {"name": "vcc_1v8", "use": 2, "open": 2, "bypass": 0, "opmode": "unknown", "voltage_mv": 1800,
                 "current_ma": 0, "min_mv": 1800, "max_mv": 1800,
                 "consumers": [{"name": "fe000000.syscon:io-domains-vccio4", "use": 1, "current_ma": 0,
                                "load": false, "min_mv": 1800, "max_mv": 3300}],
                 "children": []},
                {"name": "vcc_3v3", "use": 1, "open": 1, "bypass": 0, "opmode": "unknown", "voltage_mv": 3300,
                 "current_ma": 0, "min_mv": 3300, "max_mv": 3300,
                 "consumers": [{"name": "fe310000.mmc-vqmmc", "use": 0, "current_ma": 10, "load": true,
                                "min_mv": 3300, "max_mv": 3300}],
                 "children": []}]}],
        "faults": {"late_reply_ms": 0, "no_address_line": false, "ignore_exit": false, "die_after_commands": 0}
    })");
}

uint16_t BoardSim::ocd_port() const { return _profile.value("ocd_port", uint16_t{4444}); }

void BoardSim::write_profile(const Json& profile) {
    // install() passes _profile itself, so both names can mean the same object here.
    _profile = profile;
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before a simulator is started on it.
    std::ofstream(bin_dir() / "board.json", std::ios::trunc) << profile.dump(4) << '\n';
}

void BoardSim::set_executable(std::string_view tool, bool executable) {
    fs::path file = bin_dir() / tool;
    if (fs::is_symlink(file)) {
        // fs::permissions follows links and would change the target's mode. The target is resolved
        // first, because the path is lost once the link is removed.
        fs::path target = fs::canonical(file);
        fs::remove(file);
        copy_executable(target, file);
    }
    auto mode = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    fs::permissions(file, mode, executable ? fs::perm_options::add : fs::perm_options::remove);
}

void BoardSim::remove_tool(std::string_view tool) { fs::remove(bin_dir() / tool); }

uint32_t BoardSim::read_register(uint32_t address) const {
    CommandResult r = run_command(LUMARO_BOARDSIM,
                                  {"--profile", (bin_dir() / "board.json").string(), "read", hex_lower(address)}, false);
    if (r.status != 0) throw std::runtime_error("lumaro-boardsim read failed: " + r.output);
    // Only the first line is the value. Without a newline find() gives npos, and substr() keeps
    // the whole text.
    return parse_hex(r.output.substr(0, r.output.find('\n')));
}

uint16_t BoardSim::free_port() { return free_loopback_port(); }

}  // namespace lumaro
