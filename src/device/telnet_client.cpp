#include "device/telnet_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace lumaro {

namespace {

[[noreturn]] void throw_errno(int error, const char* what) {
    throw std::system_error(error, std::generic_category(), what);
}

}  // namespace

TelnetClient::TelnetClient(const std::string& host, uint16_t port,
                           std::optional<std::chrono::milliseconds> connect_limit) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) throw_errno(EINVAL, "telnet address");

    _socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (connect_limit ? SOCK_NONBLOCK : 0), 0);
    if (_socket < 0) throw_errno(errno, "socket");
    int error = 0;
    if (::connect(_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) error = errno;
    // Interrupted or not finished yet: the connection goes on in the
    // background; wait for its outcome.
    if (error == EINPROGRESS || error == EINTR) {
        pollfd p{_socket, POLLOUT, 0};
        int waited;
        do {
            waited = ::poll(&p, 1, connect_limit ? static_cast<int>(connect_limit->count()) : -1);
        } while (waited < 0 && errno == EINTR);
        if (waited == 0) {
            error = ETIMEDOUT;
        } else {
            socklen_t length = sizeof error;
            if (waited < 0 || ::getsockopt(_socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        }
    }
    if (error != 0) {
        ::close(_socket);
        throw_errno(error, "telnet connect");
    }
    if (connect_limit) {
        // Reads and writes block as they always did; only the connect was bounded.
        int flags = ::fcntl(_socket, F_GETFL);
        ::fcntl(_socket, F_SETFL, flags & ~O_NONBLOCK);
    }
    // Commands are single short lines: send each at once.
    int on = 1;
    ::setsockopt(_socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

TelnetClient::~TelnetClient() {
    if (_socket >= 0) ::close(_socket);
}

void TelnetClient::flush_output() {
    std::string_view pending = _output;
    while (!pending.empty()) {
        ssize_t n = ::send(_socket, pending.data(), pending.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            _output.clear();
            throw_errno(error, "telnet send");
        }
        pending.remove_prefix(static_cast<size_t>(n));
    }
    _output.clear();
}

void TelnetClient::send(std::string_view text) {
    _stream.send(text);
    flush_output();
}

void TelnetClient::receive(bool wait) {
    char buffer[4096];
    for (;;) {
        if (_closed) return;
        ssize_t n = ::recv(_socket, buffer, sizeof buffer, wait ? 0 : MSG_DONTWAIT);
        if (n > 0) {
            _stream.receive(std::string_view(buffer, static_cast<size_t>(n)));
            flush_output();
            wait = false;  // take the rest that is waiting, then return
            continue;
        }
        if (n == 0) {
            _closed = true;
            return;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        throw_errno(errno, "telnet receive");
    }
}

std::string TelnetClient::read_available() {
    receive(false);
    if (_text.empty() && _closed) throw std::runtime_error("telnet connection closed");
    return std::exchange(_text, {});
}

std::string TelnetClient::read_some(std::optional<std::chrono::milliseconds> limit) {
    receive(false);
    if (_text.empty() && !_closed) {
        pollfd p{_socket, POLLIN, 0};
        int waited;
        do {
            waited = ::poll(&p, 1, limit ? static_cast<int>(limit->count()) : -1);
        } while (waited < 0 && errno == EINTR);
        if (waited > 0) receive(false);
    }
    return read_available();
}

std::string TelnetClient::read_until(std::string_view marker) {
    for (;;) {
        size_t at = _text.find(marker);
        if (at != std::string::npos) {
            std::string head = _text.substr(0, at + marker.size());
            _text.erase(0, at + marker.size());
            return head;
        }
        if (_closed) {
            if (_text.empty()) throw std::runtime_error("telnet connection closed");
            return std::exchange(_text, {});
        }
        receive(true);
    }
}

}  // namespace lumaro
