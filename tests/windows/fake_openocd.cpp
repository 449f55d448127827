// A stand-in for openocd.exe, which Debian does not have. Started as the
// bundled server is ("-r TARGET"), it opens a loopback port of its own, says
// so on its error output as OpenOCD does, and relays each telnet connection
// to the board simulator that scripts/windows-test.sh runs on the Linux side
// (wine shares the host's loopback). The port comes from the environment
// variable LUMARO_OCD_SIM_<TARGET>; "never" there makes a server that never
// opens its port. "shutdown" ends this process, as it ends OpenOCD, and is
// not passed on, so that the simulator serves the next test too.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void say(const std::string& line) {
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

// Until our standard input ends (or we are killed).
void wait_for_end_of_input() {
    char buffer[256];
    DWORD n = 0;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &n, nullptr) && n > 0) {
    }
}

SOCKET connect_to(unsigned short port) {
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(port);
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

bool send_all(SOCKET s, const std::string& bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
        int n = ::send(s, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Relays one client until either side closes. True when the client said
// "shutdown".
bool relay(SOCKET client, SOCKET board) {
    std::string line;  // the client's line being typed
    char buffer[4096];
    for (;;) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(client, &readable);
        FD_SET(board, &readable);
        if (::select(0, &readable, nullptr, nullptr, nullptr) <= 0) return false;
        if (FD_ISSET(board, &readable)) {
            int n = ::recv(board, buffer, sizeof buffer, 0);
            if (n <= 0 || !send_all(client, std::string(buffer, static_cast<size_t>(n)))) return false;
        }
        if (FD_ISSET(client, &readable)) {
            int n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            std::string pass;
            for (int i = 0; i < n; ++i) {
                line.push_back(buffer[i]);
                if (buffer[i] != '\n') continue;
                if (line == "shutdown\n" || line == "shutdown\r\n") {
                    send_all(board, pass);
                    send_all(client, "shutdown command invoked\n");
                    return true;
                }
                pass += line;
                line.clear();
            }
            // Telnet refusals carry no line end: pass them on at once.
            if (!line.empty() && static_cast<unsigned char>(line[0]) == 0xff) {
                pass += line;
                line.clear();
            }
            if (!pass.empty() && !send_all(board, pass)) return false;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::string(argv[1]) != "-r") {
        say("Error: usage: openocd -r TARGET\n");
        return 1;
    }
    std::string name = "LUMARO_OCD_SIM_";
    for (const char* c = argv[2]; *c; ++c) name.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(*c))));
    const char* target_port = std::getenv(name.c_str());
    if (!target_port) {
        say(std::string("Error: no board simulator for target ") + argv[2] + "\n");
        return 1;
    }
    if (std::string(target_port) == "never") {
        wait_for_end_of_input();
        return 0;
    }
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 4) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        say("Error: couldn't bind telnet to socket\n");
        return 1;
    }
    say("Info : Listening on port " + std::to_string(::ntohs(address.sin_port)) + " for telnet connections\n");
    for (;;) {
        SOCKET client = ::accept(listener, nullptr, nullptr);
        if (client == INVALID_SOCKET) return 1;
        SOCKET board = connect_to(static_cast<unsigned short>(std::atoi(target_port)));
        if (board == INVALID_SOCKET) {
            say("Error: the board simulator does not answer\n");
            return 1;
        }
        const bool shut_down = relay(client, board);
        ::closesocket(board);
        ::closesocket(client);
        if (shut_down) return 0;
    }
}
