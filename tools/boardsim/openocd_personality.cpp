// The debugger server's telnet side, as OpenOCD 0.12 talks: option
// negotiation, character echo, "\r\n\0" after each line, "\r> " prompts.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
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

class Server {
public:
    Server(const Profile& profile, std::string target) : _profile(profile), _board(profile), _target(std::move(target)) {}

    int run() {
        _listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(_profile.ocd_port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(_listener, 4) != 0) {
            write_all(2, fmt::format("Error: couldn't bind telnet to socket on port {}: {}\n", _profile.ocd_port,
                                     std::strerror(errno)));
            return 1;
        }
        write_all(2, fmt::format("Open On-Chip Debugger (board simulator)\nInfo : target {} ({})\n"
                                 "Info : Listening on port {} for telnet connections\n",
                                 _target, _profile.chip, _profile.ocd_port));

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
    void accept_client() {
        int fd = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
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
    }

    void serve(int fd) {
        auto it = std::find_if(_clients.begin(), _clients.end(), [fd](const Client& c) { return c.fd == fd; });
        if (it == _clients.end()) return;
        char buffer[4096];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) return;
        if (n <= 0) {
            drop_client(fd);
            return;
        }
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

    // Runs one command line and answers it; false when the client's
    // connection was closed.
    bool execute(int fd, const std::string& line) {
        std::vector<std::string> argv = words(line);
        if (!argv.empty() && _profile.faults.die_after_commands > 0 && ++_commands > _profile.faults.die_after_commands)
            ::_exit(1);

        std::string output;
        if (argv.empty()) {
        } else if (argv[0] == "halt") {
            output = _profile.halt == "timeout" ? "Halt timeout: target did not stop\n"
                                                : fmt::format("[{}.cpu] halted due to debug-request\n", _target);
        } else if (argv[0] == "io") {
            CommandOutput r = run_io(_board, _profile, {argv.begin() + 1, argv.end()}, IoStyle::Debugger, true);
            output = r.out + r.err;
        } else if (argv[0] == "shutdown") {
            write_all(fd, "shutdown command invoked\r\n");
            if (!_profile.faults.ignore_exit) {
                for (const Client& c : _clients) ::close(c.fd);
                ::close(_listener);
                ::_exit(0);
            }
            output.clear();
        } else if (argv[0] == "exit") {
            drop_client(fd);
            return false;
        } else {
            output = fmt::format("invalid command name \"{}\"\n", argv[0]);
        }
        write_all(fd, crlf(output) + std::string(kPrompt));
        return true;
    }

    const Profile& _profile;
    Board _board;
    std::string _target;
    int _listener = -1;
    std::vector<Client> _clients;
    int _commands = 0;
};

}  // namespace

int run_openocd(const Profile& profile, const std::vector<std::string>& args) {
    std::string target;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-h" || a == "--help") {
            write_all(1, "usage: openocd -r TARGET   (board simulator: telnet server on 127.0.0.1)\n");
            return 0;
        }
        if ((a == "-r" || a == "-f" || a == "-c" || a == "-s") && i + 1 < args.size()) {
            if (a == "-r") target = args[i + 1];
            ++i;
        }
    }
    return Server(profile, target).run();
}

}  // namespace boardsim
