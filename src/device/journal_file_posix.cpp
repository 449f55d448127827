#include "device/journal_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lumaro::journal_file {

int open_append(const std::filesystem::path& path, size_t room, std::string& why) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        why = std::strerror(errno);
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
