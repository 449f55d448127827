#include "device/journal_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lumaro::journal_file {

int open_append(const std::filesystem::path& path, size_t room, std::string& why) {
    // Never through a link, and only the user's own regular file: a day
    // file someone else made (or swapped for a link) would take our entries
    // elsewhere, or lose them.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0) {
        // ELOOP, or EACCES where the system protects the folder's links.
        struct stat link {};
        const int error = errno;
        why = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) ? "the journal file is a symbolic link"
                                                                        : std::strerror(error);
        return -1;
    }
    struct stat own {};
    if (::fstat(fd, &own) != 0 || !S_ISREG(own.st_mode) || own.st_uid != ::geteuid()) {
        why = S_ISREG(own.st_mode) ? "the journal file belongs to another user" : "the journal file is not a regular file";
        ::close(fd);
        return -1;
    }
#ifdef __linux__
    // Blocks for the entry past the end, the size unchanged. File systems
    // that cannot reserve leave the write to tell.
    struct stat st{};
    if (::fstat(fd, &st) == 0 && room > 0) {
        int r;
        do {
            r = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, st.st_size, static_cast<off_t>(room));
        } while (r != 0 && errno == EINTR);
        if (r != 0 && errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) {
            why = std::strerror(errno);
            ::close(fd);
            return -1;
        }
    }
#endif
    return fd;
}

bool append(int fd, std::string_view text, std::string& why) {
    // One write with O_APPEND: the whole entry lands at the end at once.
    ssize_t n;
    do {
        n = ::write(fd, text.data(), text.size());
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(text.size())) return true;
    why = n < 0 ? std::strerror(errno) : "the entry was written only in part";
    return false;
}

void close(int fd) { ::close(fd); }

}  // namespace lumaro::journal_file
