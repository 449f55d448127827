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

namespace {

// A descriptor closed when it goes out of scope.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int d) : fd(d) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

bool atomic_host::write_and_replace(const fs::path& folder, const fs::path& name, const fs::path& tmp,
                                    std::string_view content, FileBits bits, bool& created, std::string& why) {
    const fs::path target = folder / name;
    // Every later step names the file relative to this descriptor: the
    // folder cannot be swapped for another between the checks and the rename.
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0) {
        why = errno_text("cannot open the folder " + folder.string());
        return false;
    }
    // The permission bits of the file replaced; none for a new file, which
    // then gets what open() gives any new file.
    struct stat old {};
    const bool replacing = ::fstatat(dir.fd, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (replacing && S_ISLNK(old.st_mode)) {
        why = atomic_host::link_refused(target);
        return false;
    }
    if (replacing && !S_ISREG(old.st_mode)) {
        why = target.string() + " is not a regular file";
        return false;
    }

    const int fd = ::openat(dir.fd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno != EEXIST) why = errno_text("cannot create " + (folder / tmp).string());
        return false;
    }
    created = true;

    bool ok = write_all(fd, content);
    if (!ok) why = errno_text("cannot write " + (folder / tmp).string());
    // Only the file made here gets new bits; what it replaces is never touched.
    mode_t mode = old.st_mode & 07777;
    struct stat made {};
    if (ok && !replacing && ::fstat(fd, &made) == 0) mode = made.st_mode & 07777;
    if (bits == FileBits::add_execute) mode |= S_IXUSR | S_IXGRP;
    if (ok && (replacing || bits == FileBits::add_execute) && ::fchmod(fd, mode) != 0) {
        ok = false;
        why = errno_text("cannot set the mode of " + (folder / tmp).string());
    }
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        why = errno_text("cannot sync " + (folder / tmp).string());
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        why = errno_text("cannot write " + (folder / tmp).string());
    }
    if (ok && ::renameat(dir.fd, tmp.c_str(), dir.fd, name.c_str()) != 0) {
        ok = false;
        why = errno_text("cannot replace " + target.string());
    }
    if (!ok) {
        ::unlinkat(dir.fd, tmp.c_str(), 0);
        return false;
    }
    // The rename lives in the folder: without this a power cut can still
    // bring back the old file, or none. The file is replaced by now, so a
    // folder that cannot be synced (some file systems refuse) is no failure.
    ::fsync(dir.fd);
    return true;
}

}  // namespace lumaro
