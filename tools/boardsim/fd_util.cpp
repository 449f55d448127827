/*
 * Sends a whole buffer to a descriptor, going on after short writes and interruptions, and drops
 * the rest on another error.
 */
#include "fd_util.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace boardsim {

void write_all(int fd, std::string_view text) {
    struct stat info{};
    // MSG_NOSIGNAL, which stops SIGPIPE, needs send(), and send() needs a socket.
    bool socket = ::fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
    while (!text.empty()) {
        ssize_t n = socket ? ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) : ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
}

}  // namespace boardsim
