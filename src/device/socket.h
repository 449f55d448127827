#pragma once
// A loopback TCP connection, with one source file per host (socket_posix.cpp
// and socket_win32.cpp). The telnet client above it is the same everywhere.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumaro {

class Socket {
public:
    // Connects to host:port (a numeric IPv4 address), with no time limit
    // unless one is given. Throws std::system_error with the system's text
    // ("Connection refused"; a time-out when the limit passed).
    Socket(const std::string& host, uint16_t port, std::optional<std::chrono::milliseconds> connect_limit);
    ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Sends all of bytes. Throws std::system_error.
    void send_all(std::string_view bytes);
    // Receives what is there into buffer, waiting for something first when
    // wait is true. Gives the count, 0 at the end of the connection, none
    // when nothing is there and wait is false. Throws std::system_error.
    std::optional<size_t> receive(char* buffer, size_t size, bool wait);
    // Waits until something can be received (or the connection has ended), at
    // most limit (none: without limit). False when the time passed.
    bool wait_readable(std::optional<std::chrono::milliseconds> limit);

private:
    // An int file descriptor, or a SOCKET, which is wider.
    intptr_t _socket = -1;
};

}  // namespace lumaro
