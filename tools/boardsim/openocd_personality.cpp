// The debugger server's telnet side, as OpenOCD 0.12 talks: option
// negotiation, character echo, "\r\n\0" after each line, "\r> " prompts, and
// its answers byte for byte. Started as `openocd -r TARGET` it is the bundled
// server, which also knows the board's `io` command; started with `-f FILE`
// or `-c COMMAND` it is a stock OpenOCD, which knows only its own memory
// commands (`mdw`, `mww` and their byte and half-word kin).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "board.h"
#include "fd_util.h"
#include "io_tool.h"
#include "personalities.h"

namespace boardsim {

namespace {

constexpr unsigned char kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr unsigned char kEcho = 1, kSga = 3;
constexpr std::string_view kPrompt = "\r> ";
constexpr std::string_view kVersion = "Open On-Chip Debugger 0.12.0";

// Receiving side of one telnet connection: strips the client's option
// answers and sub-negotiations, keeps the text and a partial command line.
struct Client {
    enum class State { Data, Iac, Option, Sub, SubIac };
    int fd = -1;
    State state = State::Data;
    std::string line;

    std::string strip_telnet(const char* data, size_t n) {
        std::string text;
        for (size_t i = 0; i < n; ++i) {
            auto c = static_cast<unsigned char>(data[i]);
            switch (state) {
            case State::Data:
                if (c == kIac) state = State::Iac;
                else text.push_back(static_cast<char>(c));
                break;
            case State::Iac:
                if (c == kIac) { text.push_back(static_cast<char>(c)); state = State::Data; }
                else if (c >= kWill && c <= kDont) state = State::Option;
                else if (c == kSb) state = State::Sub;
                else state = State::Data;
                break;
            case State::Option:
                state = State::Data;
                break;
            case State::Sub:
                if (c == kIac) state = State::SubIac;
                break;
            case State::SubIac:
                state = c == kSe ? State::Data : State::Sub;
                break;
            }
        }
        return text;
    }
};

std::string crlf(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> result;
    for (std::string w; in >> w;) result.push_back(w);
    return result;
}

std::optional<uint32_t> number(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (*end != '\0' || errno != 0 || value > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<uint32_t>(value);
}

// How the server was started.
struct Setup {
    bool stock = false;           // -f / -c: a stock OpenOCD, no `io`
    std::string target;           // the bundled server's -r TARGET
    std::optional<uint16_t> port;  // telnet_port from the configuration
    std::string cpu;              // the target the configuration creates
};

// "telnet_port N" and "target create NAME ..." in a configuration's lines;
// enough to follow the configurations people write for one board.
void read_config_line(const std::string& line, Setup& setup) {
    std::vector<std::string> w = words(line.substr(0, line.find('#')));
    if (w.size() >= 2 && w[0] == "telnet_port") {
        if (auto port = number(w[1])) setup.port = static_cast<uint16_t>(*port);
    }
    if (w.size() >= 3 && w[0] == "target" && w[1] == "create" && setup.cpu.empty()) setup.cpu = w[2];
}

class Server {
public:
    Server(const Profile& profile, Setup setup)
        : _profile(profile), _board(profile), _setup(std::move(setup)),
          _port(_setup.port.value_or(profile.ocd_port)), _delay(profile.faults.late_reply_ms) {
        if (_setup.cpu.empty()) _setup.cpu = (_setup.stock ? lower(profile.chip) : _setup.target) + ".cpu";
    }

    int run() {
        write_all(2, fmt::format("{}\nLicensed under GNU GPL v2\nInfo : board simulator: {} ({})\n", kVersion,
                                 _setup.cpu, _profile.chip));
        // A stock server opens its port only once it has reached the target.
        if (_profile.ocd_listen_delay_ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(_profile.ocd_listen_delay_ms));
        _listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(_port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(_listener, 4) != 0) {
            write_all(2, fmt::format("Error: couldn't bind telnet to socket on port {}: {}\n", _port,
                                     std::strerror(errno)));
            return 1;
        }
        write_all(2, fmt::format("Info : Listening on port {} for telnet connections\n", _port));

        for (;;) {
            std::vector<pollfd> fds{{_listener, POLLIN, 0}};
            for (const Client& c : _clients) fds.push_back({c.fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return 1;
            }
            // Clients first, by fd: the list may change while serving them.
            for (size_t i = 1; i < fds.size(); ++i)
                if (fds[i].revents) serve(fds[i].fd);
            if (fds[0].revents & POLLIN) accept_client();
        }
    }

private:
    static std::string lower(std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }

    // OpenOCD shows its log lines in every telnet session: it wipes the
    // prompt and the half-typed line, prints the line, then the prompt and
    // the half-typed line again.
    void broadcast(std::string_view message, int except_fd = -1) {
        for (const Client& c : _clients) {
            if (c.fd == except_fd) continue;
            size_t shown = 2 + c.line.size();  // "> " and the line
            write_all(c.fd, std::string(shown, '\b') + std::string(shown, ' ') + std::string(shown, '\b') +
                                std::string(message) + "\r\n> " + c.line);
        }
    }

    void accept_client() {
        int fd = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        // OpenOCD answers in several small writes (echo, line end, output,
        // prompt) and turns Nagle's delay off for them, as we do.
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        broadcast(fmt::format("accepting 'telnet' connection on tcp/{}", _port));
        const unsigned char negotiation[] = {kIac, kWill, kSga, kIac, kWill, kEcho, kIac, kDo, kSga, kIac, kDont, kEcho};
        write_all(fd, std::string_view(reinterpret_cast<const char*>(negotiation), sizeof negotiation));
        write_all(fd, std::string("Open On-Chip Debugger\r\n") + std::string(kPrompt));
        Client client;
        client.fd = fd;
        _clients.push_back(std::move(client));
    }

    void drop_client(int fd) {
        ::close(fd);
        std::erase_if(_clients, [fd](const Client& c) { return c.fd == fd; });
        broadcast("dropped 'telnet' connection");
    }

    void serve(int fd) {
        auto it = std::find_if(_clients.begin(), _clients.end(), [fd](const Client& c) { return c.fd == fd; });
        if (it == _clients.end()) return;
        char buffer[64 * 1024];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) return;
        if (n < 0) broadcast(fmt::format("error during read: {}", std::strerror(errno)), fd);
        if (n <= 0) {
            drop_client(fd);
            return;
        }
        _delay.input_arrived();
        std::string text = it->strip_telnet(buffer, static_cast<size_t>(n));
        std::string echo;
        for (size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            if (c == '\r' || c == '\n') {
                // "\r\n" (or "\r\0") in one piece is one line end; split over
                // two pieces it makes an extra empty command, as OpenOCD does.
                if (i + 1 < text.size() && (text[i + 1] == '\n' || text[i + 1] == '\r')) ++i;
                if (i + 1 < text.size() && text[i + 1] == '\0') ++i;
                write_all(fd, echo + std::string("\r\n\0", 3));
                echo.clear();
                std::string line = std::exchange(it->line, {});
                bool keep = execute(fd, line);
                if (!keep) return;  // the client (or everything) is gone
                it = std::find_if(_clients.begin(), _clients.end(), [fd](const Client& c) { return c.fd == fd; });
            } else if (c == 0x7f || c == 0x08) {
                if (!it->line.empty()) {
                    it->line.pop_back();
                    echo += "\b \b";
                }
            } else if (static_cast<unsigned char>(c) >= 0x20) {
                it->line.push_back(c);
                echo.push_back(c);
            }
        }
        if (!echo.empty()) write_all(fd, echo);
    }

    static std::string unknown(const std::string& name) { return fmt::format("invalid command name \"{}\"\n", name); }
    // A command that fails prints its message, then the (empty) error result.
    static std::string failed(const std::string& message) { return message + "\n\n"; }

    std::string halt() {
        if (_profile.halt == "no_target") return unknown("halt");
        if (_profile.halt == "timeout") return failed("timed out while waiting for target halted");
        if (_profile.halt == "not_examined") return failed("Target not examined yet");
        if (_halted) return "";  // a halted target says nothing more
        _halted = true;
        return fmt::format("{} halted in AArch64 state due to debug-request, current mode: EL1H\n"
                           "cpsr: 0x600003c5 pc: 0xffffffc010085a28\n"
                           "MMU: enabled, D-Cache: enabled, I-Cache: enabled\n",
                           _setup.cpu);
    }

    std::string targets() const {
        std::string tap = _setup.cpu.substr(0, _setup.cpu.find('.')) + ".dap";
        return fmt::format("    TargetName         Type       Endian TapName            State       \n"
                           "--  ------------------ ---------- ------ ------------------ ------------\n"
                           "{:2}{} {:<18} {:<10} {:<6} {:<18} {}\n\n",
                           0, '*', _setup.cpu, "aarch64", "little", tap, _halted ? "halted" : "running");
    }

    // mdw / mdh / mdb ['phys'] ADDRESS [COUNT]: rows of 32 bytes,
    // "0x%8.8x: " and then each item in hex with a blank after it.
    std::string memory_display(const std::vector<std::string>& argv, unsigned size) {
        std::vector<std::string> args(argv.begin() + 1, argv.end());
        if (!args.empty() && args[0] == "phys") args.erase(args.begin());
        std::optional<uint32_t> address = args.empty() ? std::nullopt : number(args[0]);
        std::optional<uint32_t> count = args.size() > 1 ? number(args[1]) : std::optional<uint32_t>(1);
        if (args.empty() || args.size() > 2)
            return failed(fmt::format("{} ['phys'] address [count]", argv[0]));
        if (!address) return failed(fmt::format("address option value ('{}') is not valid", args[0]));
        if (!count || *count == 0 || *count > 1024) return failed(fmt::format("count option value ('{}') is not valid", args[1]));
        if (!_profile.faults.memory_error.empty()) return failed(_profile.faults.memory_error);
        if (_profile.faults.unmapped.count(*address)) return failed(fmt::format("Failed to read memory at 0x{:08x}", *address));

        std::vector<uint8_t> bytes = _board.read(*address, size_t{*count} * size);
        _delay.before_answer();
        const unsigned per_row = 32 / size;
        std::string out;
        for (uint32_t i = 0; i < *count; ++i) {
            if (i % per_row == 0) out += fmt::format("0x{:08x}: ", *address + i * size);
            uint32_t item = 0;
            for (unsigned k = 0; k < size; ++k) item |= uint32_t(bytes[i * size + k]) << (8 * k);
            out += fmt::format("{:0{}x} ", item, 2 * size);
            if (i % per_row == per_row - 1 || i == *count - 1) out += "\n";
        }
        return out;
    }

    // mww / mwh / mwb ['phys'] ADDRESS VALUE [COUNT]: says nothing when it worked.
    std::string memory_write(const std::vector<std::string>& argv, unsigned size) {
        std::vector<std::string> args(argv.begin() + 1, argv.end());
        if (!args.empty() && args[0] == "phys") args.erase(args.begin());
        if (args.size() < 2 || args.size() > 3)
            return failed(fmt::format("{} ['phys'] address value [count]", argv[0]));
        std::optional<uint32_t> address = number(args[0]);
        std::optional<uint32_t> value = number(args[1]);
        std::optional<uint32_t> count = args.size() > 2 ? number(args[2]) : std::optional<uint32_t>(1);
        if (!address) return failed(fmt::format("address option value ('{}') is not valid", args[0]));
        if (!value) return failed(fmt::format("value option value ('{}') is not valid", args[1]));
        if (!count || *count > 1024) return failed(fmt::format("count option value ('{}') is not valid", args[2]));
        if (!_profile.faults.memory_error.empty()) return failed(_profile.faults.memory_error);
        if (!_profile.faults.write_error.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(_profile.faults.write_error_delay_ms));
            return failed(_profile.faults.write_error);
        }
        for (uint32_t i = 0; i < *count; ++i) _board.write(*address + i * size, *value, size);
        // Made, but answered late.
        if (_profile.faults.write_delay_ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(_profile.faults.write_delay_ms));
        return "";
    }

    // Runs one command line and answers it; false when the client's
    // connection was closed.
    bool execute(int fd, const std::string& line) {
        std::vector<std::string> argv = words(line);
        if (!argv.empty()) {
            ++_commands;
            if (_profile.faults.die_after_commands > 0 && _commands > _profile.faults.die_after_commands) ::_exit(1);
            // A hung server: the connection stays open and nothing answers.
            if (_profile.faults.silent_after_commands > 0 && _commands > _profile.faults.silent_after_commands)
                for (;;) ::pause();
        }

        std::string output;
        const std::string name = argv.empty() ? "" : argv[0];
        if (argv.empty()) {
        } else if (name == "halt") {
            output = halt();
        } else if (name == "version") {
            output = std::string(kVersion) + "\n";
        } else if (name == "targets") {
            output = targets();
        } else if (name == "mdw" || name == "mdh" || name == "mdb") {
            output = memory_display(argv, name == "mdw" ? 4 : name == "mdh" ? 2 : 1);
        } else if (name == "mww" || name == "mwh" || name == "mwb") {
            output = memory_write(argv, name == "mww" ? 4 : name == "mwh" ? 2 : 1);
        } else if (name == "io" && !_setup.stock) {
            CommandOutput r = run_io(_board, _profile, {argv.begin() + 1, argv.end()}, IoStyle::Debugger, true, _delay);
            output = r.out + r.err;
        } else if (name == "echo") {
            for (size_t i = 1; i < argv.size(); ++i) output += (i > 1 ? " " : "") + argv[i];
            output += "\n";
        } else if (name == "shutdown") {
            write_all(fd, "shutdown command invoked\r\n");
            if (!_profile.faults.ignore_exit) {
                for (const Client& c : _clients) ::close(c.fd);
                ::close(_listener);
                ::_exit(0);
            }
            output.clear();
        } else if (name == "exit") {
            drop_client(fd);
            return false;
        } else {
            output = unknown(name);
        }
        write_all(fd, crlf(output) + std::string(kPrompt));
        return true;
    }

    const Profile& _profile;
    Board _board;
    Setup _setup;
    uint16_t _port;
    int _listener = -1;
    std::vector<Client> _clients;
    int _commands = 0;
    bool _halted = false;
    ExchangeDelay _delay;
};

// OpenOCD's own words for a configuration it cannot find.
int cannot_find(const std::string& file) {
    write_all(2, fmt::format("{}\nLicensed under GNU GPL v2\n"
                             "embedded:startup.tcl:28: Error: Can't find {}\n"
                             "in procedure 'script' \n"
                             "at file \"embedded:startup.tcl\", line 28\n",
                             kVersion, file));
    return 1;
}

}  // namespace

int run_openocd(const Profile& profile, const std::vector<std::string>& args) {
    Setup setup;
    bool bundled = false;
    std::vector<std::string> configs;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-h" || a == "--help") {
            write_all(1, "usage: openocd -r TARGET | -f FILE [-c COMMAND]   (board simulator: telnet on 127.0.0.1)\n");
            return 0;
        }
        if (a == "-v" || a == "--version") {
            write_all(2, fmt::format("{}\n", kVersion));
            return 0;
        }
        bool takes_value = a == "-r" || a == "-f" || a == "--file" || a == "-c" || a == "--command" || a == "-s" ||
                           a == "--search" || a == "-l" || a == "--log_output";
        if (takes_value && i + 1 < args.size()) {
            const std::string& value = args[++i];
            if (a == "-r") {
                bundled = true;
                setup.target = value;
            } else if (a == "-f" || a == "--file") {
                configs.push_back(value);
            } else if (a == "-c" || a == "--command") {
                read_config_line(value, setup);
                setup.stock = true;
            }
        } else if (a.starts_with("-d")) {
            // debug level: the simulator has only one
        } else {
            write_all(2, fmt::format("openocd: invalid option -- '{}'\n", a.substr(a.find_first_not_of('-'))));
            return 1;
        }
    }
    if (!bundled) {
        setup.stock = true;
        // Without -f or -c, OpenOCD reads openocd.cfg from where it runs.
        if (configs.empty() && !setup.port && setup.cpu.empty()) configs.push_back("openocd.cfg");
        for (const std::string& file : configs) {
            std::ifstream in(file);
            if (!in) return cannot_find(file);
            for (std::string line; std::getline(in, line);) read_config_line(line, setup);
        }
    } else {
        setup.stock = false;
    }
    return Server(profile, std::move(setup)).run();
}

}  // namespace boardsim
