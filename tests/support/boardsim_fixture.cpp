#include "support/boardsim_fixture.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "device/process.h"
#include "model/hex.h"

namespace lumaro {

namespace fs = std::filesystem;

BoardSim::BoardSim(const Json& profile) {
    fs::create_directories(bin_dir());
    for (const char* tool : {"adb", "openocd"})
        fs::copy_file(LUMARO_BOARDSIM, bin_dir() / tool, fs::copy_options::overwrite_existing);
    write_profile(profile);
}

Json BoardSim::profile_with(const Json& patch) {
    Json p = default_profile();
    if (!patch.is_null()) p.merge_patch(patch);
    return p;
}

Json BoardSim::default_profile() {
    return Json::parse(R"({
        "chip": "HV2200",
        "boards": [{"serial": "HV2200SIM01", "state": "device"}],
        "root": true,
        "has_io": true,
        "terminal": false,
        "halt": "ok",
        "registers": {"0xfd5f8000": "0x12345678", "0xff000010": "0x000000a5", "0xfd8a0070": "0x00000005"},
        "mask_registers": ["0xfd5f8000"],
        "read_only": ["0xfd8a0070"],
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
    _profile = profile;
    std::ofstream(bin_dir() / "board.json", std::ios::trunc) << profile.dump(4) << '\n';
}

void BoardSim::set_executable(std::string_view tool, bool executable) {
    auto mode = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    fs::permissions(bin_dir() / tool, mode, executable ? fs::perm_options::add : fs::perm_options::remove);
}

void BoardSim::remove_tool(std::string_view tool) { fs::remove(bin_dir() / tool); }

uint32_t BoardSim::read_register(uint32_t address) const {
    CommandResult r = run_command(LUMARO_BOARDSIM,
                                  {"--profile", (bin_dir() / "board.json").string(), "read", hex_lower(address)}, false);
    if (r.status != 0) throw std::runtime_error("lumaro-boardsim read failed: " + r.output);
    return parse_hex(r.output.substr(0, r.output.find('\n')));
}

uint16_t BoardSim::free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace lumaro
