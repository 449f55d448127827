/*
 * Provides the servers and clients that debugger tests talk to over telnet. OcdSim installs the
 * simulator as openocd with a profile, RealOcd installs a shell script there that hands over to a
 * real OpenOCD, and ForeignServer runs a server started outside the program under test. RawTelnet
 * is a bare socket to such a server. The text builders supply the configuration and the Tcl
 * commands that let a real OpenOCD answer register reads without hardware, and the last functions
 * check ports and child processes.
 */
#include "support/ocd_fixture.h"
#include "support/executable_file.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "device/process.h"
#include "model/hex.h"

namespace lumaro {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

void write_text(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

// "array set regs {0xfd5f8000 0x12345678 ...}"
std::string tcl_register_array(const std::map<uint32_t, uint32_t>& registers) {
    std::string items;
    // Tcl array keys are strings, so addresses must be spelled just as the procs below build them
    // with format 0x%08x: eight lowercase digits. Address 0xff000010 with value 0xa5 becomes "
    // 0xff000010 0x000000a5".
    for (const auto& [address, value] : registers) items += fmt::format(" 0x{:08x} 0x{:08x}", address, value);
    return "array set regs {" + items + " }\n";
}

}  // namespace

const std::map<uint32_t, uint32_t>& ocd_test_registers() {
    static const std::map<uint32_t, uint32_t> registers{{0xfd5f8000, 0x12345678}, {0xff000010, 0xa5}};
    return registers;
}

OcdSim::OcdSim(const Json& patch) {
    fs::create_directories(bin_dir());
    copy_executable(LUMARO_BOARDSIM, bin_dir() / "openocd");
    Json profile = Json::parse(R"({
        "chip": "HV2200",
        "halt": "ok",
        "registers": {"0xfd5f8000": "0x12345678", "0xff000010": "0x000000a5"},
        "mask_registers": ["0xfd5f8000"],
        "faults": {"late_reply_ms": 0, "no_address_line": false, "ignore_exit": false, "die_after_commands": 0}
    })");
    // The port goes in before the patch, so a patch can still choose another.
    profile["ocd_port"] = free_loopback_port();
    if (!patch.is_null()) profile.merge_patch(patch);
    write_profile(profile);
}

void OcdSim::write_profile(const Json& profile) {
    _profile = profile;
    write_text(bin_dir() / "board.json", profile.dump(4) + "\n");
}

fs::path OcdSim::write_config(const std::string& name) const {
    fs::path file = program_dir() / name;
    // The port is written as a plain number, so a file made earlier does not follow a later change
    // of the profile.
    write_text(file, fmt::format("# One HV2200 board on a CMSIS-DAP probe.\n"
                                 "adapter driver cmsis-dap\n"
                                 "transport select swd\n"
                                 "bindto 127.0.0.1\n"
                                 "telnet_port {}\n"
                                 "gdb_port disabled\n"
                                 "tcl_port disabled\n"
                                 "target create hv2200.a55 aarch64 -dap hv2200.dap -coreid 0\n",
                                 port()));
    return file;
}

uint32_t OcdSim::read_register(uint32_t address) const {
    CommandResult r = run_command(LUMARO_BOARDSIM,
                                  {"--profile", (bin_dir() / "board.json").string(), "read", hex_lower(address)}, false);
    if (r.status != 0) throw std::runtime_error("lumaro-boardsim read failed: " + r.output);
    return parse_hex(r.output.substr(0, r.output.find('\n')));
}

// Looks only at this fixed path, not at PATH. A missing program is an ordinary result here, so the
// caller gets nullopt and no exception.
std::optional<fs::path> real_openocd() {
    fs::path debian = "/usr/bin/openocd";
    if (::access(debian.c_str(), X_OK) == 0) return debian;
    return std::nullopt;
}

std::string no_hardware_config(uint16_t port, std::string_view after_init, bool with_target) {
    std::string config = fmt::format("adapter driver dummy\n"
                                     "adapter speed 1000\n"
                                     "transport select jtag\n"
                                     "bindto 127.0.0.1\n"
                                     "telnet_port {}\n"
                                     "gdb_port disabled\n"
                                     "tcl_port disabled\n",
                                     port);
    if (with_target)
        config += "jtag newtap auto0 tap -irlen 4 -expected-id 0\n"
                  "target create auto0.cpu testee -chain-position auto0.tap\n";
    // Taps and targets have to be declared before init, which ends OpenOCD's configuration stage.
    // Whatever is in after_init runs once the server is initialized.
    config += "init\n";
    config += after_init;
    return config;
}

// Defines the registers and an io command over them. With 0xff000010 set to 0xa5, "io -l 4
// 0xff000010" returns "0xff000010: 000000a5". An address not seen before reads as 0 and is added
// to the array. A write keeps the low 32 bits, and other options end in the usage error.
std::string tcl_io_command(const std::map<uint32_t, uint32_t>& registers) {
    return tcl_register_array(registers) + R"(
proc io {args} {
    global regs
    switch -- [lindex $args 0] {
        -l {
            set key [format 0x%08x [lindex $args 2]]
            if {![info exists regs($key)]} { set regs($key) 0 }
            return [format "%s: %08x" $key $regs($key)]
        }
        -4 {
            set regs([format 0x%08x [lindex $args 1]]) [expr {[lindex $args 2] & 0xffffffff}]
            return
        }
    }
    error "usage: io -l LENGTH ADDR | io -4 ADDR VALUE"
}
)";
}

// Redefines OpenOCD's mdw and mww over the same kind of array, so no target memory is touched. The
// reply of mdw ends in a blank, unlike that of io: "0xfd5f8000: 12345678 ".
std::string tcl_memory_commands(const std::map<uint32_t, uint32_t>& registers) {
    return tcl_register_array(registers) + R"(
proc mdw {address} {
    global regs
    set key [format 0x%08x $address]
    if {![info exists regs($key)]} { set regs($key) 0 }
    return [format "%s: %08x " $key $regs($key)]
}
proc mww {address value} {
    global regs
    set regs([format 0x%08x $address]) [expr {$value & 0xffffffff}]
    return
}
)";
}

RealOcd::RealOcd(const fs::path& openocd, const std::string& bundled_config) {
    fs::path bin = program_dir() / "bin" / "linux";
    fs::create_directories(bin);
    // Written first because its path goes into the script. The script looks only at its first
    // argument: "openocd -r hv2200" runs the real program with -f and this file, and any other
    // command line is passed on unchanged.
    fs::path config = write_file("bundled.cfg", bundled_config);
    // exec: the server keeps the process id the program started.
    write_executable(bin / "openocd", fmt::format("#!/bin/sh\n"
                                            "# The bundled server's command line, served by the real OpenOCD.\n"
                                            "if [ \"$1\" = \"-r\" ]; then exec '{0}' -f '{1}'; fi\n"
                                            "exec '{0}' \"$@\"\n",
                                            openocd.string(), config.string()));
}

fs::path RealOcd::write_file(const std::string& name, const std::string& text) const {
    fs::path file = program_dir() / name;
    write_text(file, text);
    return file;
}

// Returns only when the port accepts connections, so a test can use the server at once. If it
// throws, the unique_ptr in simulator() or real() destroys the object, and the child with it.
void ForeignServer::start(const fs::path& executable, const std::vector<std::string>& args, uint16_t port) {
    _process = std::make_unique<ChildProcess>(ProcessOptions{executable, args, Stream::Null, Stream::Null, Stream::Null});
    if (!wait_for_port(port)) throw std::runtime_error(fmt::format("the foreign server did not open port {}", port));
}

std::unique_ptr<ForeignServer> ForeignServer::simulator(uint16_t port) {
    std::unique_ptr<ForeignServer> server(new ForeignServer);
    const fs::path& dir = server->_dir.path();
    copy_executable(LUMARO_BOARDSIM, dir / "openocd");
    // Doubled braces are fmt's way to write single ones: port 5000 gives {"ocd_port": 5000}.
    write_text(dir / "board.json", fmt::format(R"({{"ocd_port": {}}})", port));
    server->start(dir / "openocd", {"-r", "hv2200"}, port);
    return server;
}

std::unique_ptr<ForeignServer> ForeignServer::real(const fs::path& openocd, uint16_t port) {
    std::unique_ptr<ForeignServer> server(new ForeignServer);
    fs::path config = server->_dir.path() / "foreign.cfg";
    write_text(config, no_hardware_config(port));
    server->start(openocd, {"-f", config.string()}, port);
    return server;
}

// The process goes (killed by its id) before its folder.
ForeignServer::~ForeignServer() { _process.reset(); }

// _process is set by start(), which simulator() and real() call before they hand the object out.
pid_t ForeignServer::pid() const { return _process->pid(); }

bool ForeignServer::running() { return _process->running(); }

RawTelnet::RawTelnet(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Up to 250 tries with 20 ms between them give a server about five seconds to open its port.
    // Running out of tries does not throw; _connected stays false.
    for (int tries = 0; tries < 250 && !_connected; ++tries) {
        // A socket whose connect failed is not used again, so each try closes the last one and
        // makes a new one.
        if (_fd >= 0) ::close(_fd);
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        _connected = ::connect(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (!_connected) std::this_thread::sleep_for(20ms);
    }
}

RawTelnet::~RawTelnet() { ::close(_fd); }

// MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE could
// end the whole test process.
void RawTelnet::send(std::string_view text) { ::send(_fd, text.data(), text.size(), MSG_NOSIGNAL); }

// Collects what the server sends until it is silent for 300 ms, so each call that does not meet a
// close takes at least that long. The limit of 50 rounds stops it on a server that keeps talking.
// An end of the connection or a read error is marked with "<closed>" after the text received so
// far.
std::string RawTelnet::receive() {
    std::string all;
    pollfd p{_fd, POLLIN, 0};
    for (int rounds = 0; rounds < 50 && ::poll(&p, 1, 300) > 0; ++rounds) {
        char buffer[4096];
        ssize_t n = ::recv(_fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            all += "<closed>";
            break;
        }
        all.append(buffer, static_cast<size_t>(n));
    }
    return all;
}

// Makes messages with a measured time comparable: "answered after 37 ms" becomes "answered after N
// ms". Only the first such phrase is changed. Text without it, without digits after it, or ending
// right after the digits comes back as it was.
std::string with_time_named(std::string text) {
    static constexpr std::string_view kBefore = "answered after ";
    size_t at = text.find(kBefore);
    if (at == std::string::npos) return text;
    at += kBefore.size();
    size_t digits = text.find_first_not_of("0123456789", at);
    if (digits == at || digits == std::string::npos) return text;
    return text.replace(at, digits - at, "N");
}

// This makes a real connection and drops it, so the server sees a client come and go with every
// probe.
bool port_accepts(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

bool wait_for_port(uint16_t port, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // The port is probed before the clock is checked, so even a limit of zero gives one try.
    while (!port_accepts(port)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Lists children of this process that have ended but have not been waited for. It reads /proc, so
// it finds them whichever code started them, and it does not reap them.
std::vector<pid_t> zombie_children() {
    std::vector<pid_t> found;
    const pid_t me = ::getpid();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Only the all-digit names in /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::ostringstream text;
        text << in.rdbuf();
        const std::string stat = text.str();
        // The program name stands in parentheses and may itself hold blanks or a ")", so the
        // fields are counted from the last one. In "412 (a) b) Z 37" the state Z starts two
        // characters after it, followed by the parent 37. A process that went away in the meantime
        // leaves empty text and is skipped.
        size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size()) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        if (rest >> state >> parent && parent == me && state == 'Z') found.push_back(std::stoi(name));
    }
    return found;
}

}  // namespace lumaro
