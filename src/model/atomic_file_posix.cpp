#include "model/atomic_file_host.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lumaro {

namespace fs = std::filesystem;

namespace {

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

bool write_all(int fd, std::string_view content) {
    const char* p = content.data();
    size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

unsigned long atomic_host::own_id() { return static_cast<unsigned long>(::getpid()); }

bool atomic_host::process_gone(unsigned long id) {
    const auto pid = static_cast<pid_t>(id);
    return pid > 0 && static_cast<unsigned long>(pid) == id && ::kill(pid, 0) != 0 && errno == ESRCH;
}

bool atomic_host::write_and_replace(const fs::path& target, const fs::path& tmp, std::string_view content,
                                    bool& created, std::string& why) {
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    // The permission bits of the file replaced; none for a new file, which
    // then gets what open() gives any new file.
    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0;

    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno != EEXIST) why = errno_text("cannot create " + tmp.string());
        return false;
    }
    created = true;

    bool ok = write_all(fd, content);
    if (!ok) why = errno_text("cannot write " + tmp.string());
    if (ok && replacing && ::fchmod(fd, old.st_mode & 07777) != 0) {
        ok = false;
        why = errno_text("cannot set the mode of " + tmp.string());
    }
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        why = errno_text("cannot sync " + tmp.string());
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        why = errno_text("cannot write " + tmp.string());
    }
    if (ok && ::rename(tmp.c_str(), target.c_str()) != 0) {
        ok = false;
        why = errno_text("cannot replace " + target.string());
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    // The rename lives in the folder: without this a power cut can still
    // bring back the old file, or none. The file is replaced by now, so a
    // folder that cannot be synced (some file systems refuse) is no failure.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace lumaro
