/*
 * Opens and drives one TCP connection through the POSIX socket calls. The constructor connects,
 * within a limit if one is given, and leaves a blocking descriptor in _socket, which the other
 * methods use and the destructor closes. System failures leave as std::system_error carrying
 * errno; a call that a signal interrupts is taken up again.
 */
#include "device/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace lumaro {

namespace {

[[noreturn]] void throw_errno(int error, const char* what) {
    throw std::system_error(error, std::generic_category(), what);
}

// A negative timeout makes poll wait forever, so -1 stands for no limit, and a limit already below
// zero is raised to 0, which returns at once.
int poll_limit(std::optional<std::chrono::milliseconds> limit) {
    return limit ? static_cast<int>(std::max<std::chrono::milliseconds::rep>(limit->count(), 0)) : -1;
}

}  // namespace

Socket::Socket(const std::string& host, uint16_t port, std::optional<std::chrono::milliseconds> connect_limit) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // Only a dotted address passes; a host name such as "localhost" ends here with EINVAL, before
    // there is a descriptor to close.
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) throw_errno(EINVAL, "telnet address");

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (connect_limit ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0) throw_errno(errno, "socket");
    int error = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) error = errno;
    // Interrupted or not finished yet: the connection goes on in the
    // background; wait for its outcome.
    if (error == EINPROGRESS || error == EINTR) {
        pollfd p{fd, POLLOUT, 0};
        int waited;
        do {
            waited = ::poll(&p, 1, poll_limit(connect_limit));
        } while (waited < 0 && errno == EINTR);
        if (waited == 0) {
            error = ETIMEDOUT;
        } else {
            // SO_ERROR holds the outcome of the background connect and overwrites error: 0 when it
            // succeeded, otherwise the reason, such as ECONNREFUSED.
            socklen_t length = sizeof error;
            if (waited < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        }
    }
    // A constructor that throws gets no destructor call, so the descriptor must be closed here.
    // error is a copy, which close cannot change.
    if (error != 0) {
        ::close(fd);
        throw_errno(error, "telnet connect");
    }
    if (connect_limit) {
        // Reads and writes block as they always did; only the connect was bounded.
        int flags = ::fcntl(fd, F_GETFL);
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    // Commands are single short lines: send each at once.
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    _socket = fd;
}

Socket::~Socket() {
    if (_socket >= 0) ::close(static_cast<int>(_socket));
}

void Socket::send_all(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a connection closed by the peer into an EPIPE error; without it
        // SIGPIPE could end the process.
        ssize_t n = ::send(static_cast<int>(_socket), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_errno(errno, "telnet send");
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

std::optional<size_t> Socket::receive(char* buffer, size_t size, bool wait) {
    for (;;) {
        ssize_t n = ::recv(static_cast<int>(_socket), buffer, size, wait ? 0 : MSG_DONTWAIT);
        // 0 means the peer has ended the connection and is passed on as a count, distinct from
        // none.
        if (n >= 0) return static_cast<size_t>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
        throw_errno(errno, "telnet receive");
    }
}

bool Socket::wait_readable(std::optional<std::chrono::milliseconds> limit) {
    pollfd p{static_cast<int>(_socket), POLLIN, 0};
    int waited;
    do {
        waited = ::poll(&p, 1, poll_limit(limit));
    } while (waited < 0 && errno == EINTR);
    // poll also reports a hang-up or a socket error, so true may mean that the next receive gives
    // 0 or throws.
    return waited > 0;
}

}  // namespace lumaro
