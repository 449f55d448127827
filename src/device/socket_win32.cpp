/*
 * Opens and drives one TCP connection through Winsock. The constructor starts Winsock, connects,
 * using a non-blocking socket and select when there is a limit, and stores a blocking socket in
 * _socket for the other methods. Waiting goes through select, and receive without waiting is built
 * on wait_readable. Errors come from WSAGetLastError, not errno, and are thrown by throw_win32.
 */
#include "device/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>
#include <stdexcept>

#include "model/system_error_win32.h"

namespace lumaro {

namespace {

// INVALID_SOCKET is all ones, so -1 in _socket converts to it and back.
SOCKET handle(intptr_t socket) { return static_cast<SOCKET>(socket); }

[[noreturn]] void throw_wsa(const char* what) { throw_win32(static_cast<unsigned long>(::WSAGetLastError()), what); }

// Winsock must be started once per process before the first socket; it stays
// started until the process ends.
void start_winsock() {
    // When WSAStartup fails, the exception leaves the flag unset, so the next Socket tries again.
    // WSAStartup returns its error itself; WSAGetLastError cannot be used before it has succeeded.
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        if (int error = ::WSAStartup(MAKEWORD(2, 2), &data); error != 0)
            throw_win32(static_cast<unsigned long>(error), "WSAStartup");
    });
}

// Splits the limit into seconds and microseconds: 1500 ms becomes 1 s and 500000 us. A negative
// limit counts as 0, which makes select return at once.
timeval as_timeval(std::chrono::milliseconds limit) {
    const long long ms = std::max<long long>(limit.count(), 0);
    return timeval{static_cast<long>(ms / 1000), static_cast<long>(ms % 1000 * 1000)};
}

void set_blocking(SOCKET s, bool blocking) {
    u_long non_blocking = blocking ? 0 : 1;
    if (::ioctlsocket(s, FIONBIO, &non_blocking) != 0) throw_wsa("ioctlsocket");
}

}  // namespace

Socket::Socket(const std::string& host, uint16_t port, std::optional<std::chrono::milliseconds> connect_limit) {
    // Must come first: inet_pton and the socket calls below fail until Winsock is started.
    start_winsock();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
        throw_win32(WSAEINVAL, "telnet address");

    // Not inherited: a child started later must not keep the link open.
    SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) throw_wsa("socket");
    int error = 0;
    // set_blocking may throw while s is not yet owned by the object, whose destructor would not
    // run; the catch closes it.
    try {
        if (connect_limit) set_blocking(s, false);
        if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) error = ::WSAGetLastError();
        // Only a non-blocking connect gives this error, so connect_limit holds a value where it is
        // dereferenced below.
        if (error == WSAEWOULDBLOCK) {
            // select, not WSAPoll: older WSAPoll misses a refused connect.
            fd_set writable, failed;
            FD_ZERO(&writable);
            FD_ZERO(&failed);
            FD_SET(s, &writable);
            // Winsock reports a failed connect in the except set, not the write set; without it a
            // refusal would look like a time-out.
            FD_SET(s, &failed);
            timeval limit = as_timeval(*connect_limit);
            const int ready = ::select(0, nullptr, &writable, &failed, &limit);
            if (ready == 0) {
                error = WSAETIMEDOUT;
            } else if (ready < 0) {
                error = ::WSAGetLastError();
            } else {
                int length = sizeof error;
                // Replaces WSAEWOULDBLOCK with the outcome of the connect, 0 on success.
                if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0)
                    error = ::WSAGetLastError();
            }
        }
        if (error == 0 && connect_limit) set_blocking(s, true);
    } catch (...) {
        ::closesocket(s);
        throw;
    }
    if (error != 0) {
        ::closesocket(s);
        throw_win32(static_cast<unsigned long>(error), "telnet connect");
    }
    // Commands are single short lines: send each at once.
    BOOL on = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    _socket = static_cast<intptr_t>(s);
}

Socket::~Socket() {
    if (_socket != -1) ::closesocket(handle(_socket));
}

void Socket::send_all(std::string_view bytes) {
    while (!bytes.empty()) {
        // Winsock takes the length as an int, so a large text goes out in pieces of at most 1 MiB;
        // 3 MiB needs at least three rounds.
        const int chunk = static_cast<int>(std::min<size_t>(bytes.size(), 1 << 20));
        const int n = ::send(handle(_socket), bytes.data(), chunk, 0);
        if (n == SOCKET_ERROR) throw_wsa("telnet send");
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

// An ended connection also counts as readable, so without waiting the end still comes back as 0
// and not as none.
std::optional<size_t> Socket::receive(char* buffer, size_t size, bool wait) {
    // Winsock has no MSG_DONTWAIT: ask first whether a receive would wait.
    if (!wait && !wait_readable(std::chrono::milliseconds(0))) return std::nullopt;
    const int n = ::recv(handle(_socket), buffer, static_cast<int>(std::min<size_t>(size, 1 << 20)), 0);
    if (n == SOCKET_ERROR) throw_wsa("telnet receive");
    return static_cast<size_t>(n);
}

bool Socket::wait_readable(std::optional<std::chrono::milliseconds> limit) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(handle(_socket), &readable);
    timeval time{};
    if (limit) time = as_timeval(*limit);
    // A null timeout waits without limit, whereas a zero timeval only looks. The first argument is
    // ignored by Winsock.
    const int ready = ::select(0, &readable, nullptr, nullptr, limit ? &time : nullptr);
    if (ready == SOCKET_ERROR) throw_wsa("select");
    return ready > 0;
}

}  // namespace lumaro
