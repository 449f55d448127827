#include "model/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>

namespace lumaro {

namespace fs = std::filesystem;

namespace {

// The file a path finally names: symbolic links followed, however many
// (up to the system's own limit), also when the last one leads nowhere yet.
bool resolve_links(fs::path& path, std::string& why) {
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(path, ec))) return true;
        fs::path to = fs::read_symlink(path, ec);
        if (ec) {
            why = "cannot read the link " + path.string() + ": " + ec.message();
            return false;
        }
        path = to.is_absolute() ? to : path.parent_path() / to;
    }
    why = path.string() + ": too many levels of symbolic links";
    return false;
}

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

std::string temporary_prefix(const fs::path& file) { return file.filename().string() + ".tmp-"; }

bool write_file_atomically(const fs::path& path, std::string_view content, std::string* why) {
    std::string reason;
    auto fail = [&](std::string text) {
        if (why) *why = std::move(text);
        return false;
    };
    fs::path target = path;
    if (!resolve_links(target, reason)) return fail(reason);
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();

    // The permission bits of the file replaced; none for a new file, which
    // then gets what open() gives any new file.
    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0;

    // The process id tells a temporary of a write cut short (its process is
    // gone) from one being written now; the counter, the writes of one process.
    static std::atomic<unsigned> counter{0};
    fs::path tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmp = folder / (temporary_prefix(target) + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return fail(errno_text("cannot create " + tmp.string()));
    }
    if (fd < 0) return fail("cannot create a temporary file in " + folder.string());

    bool ok = write_all(fd, content);
    if (!ok) reason = errno_text("cannot write " + tmp.string());
    if (ok && replacing && ::fchmod(fd, old.st_mode & 07777) != 0) {
        ok = false;
        reason = errno_text("cannot set the mode of " + tmp.string());
    }
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        reason = errno_text("cannot sync " + tmp.string());
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        reason = errno_text("cannot write " + tmp.string());
    }
    if (ok && ::rename(tmp.c_str(), target.c_str()) != 0) {
        ok = false;
        reason = errno_text("cannot replace " + target.string());
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        return fail(reason);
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

void remove_stale_temporaries(const fs::path& folder, std::string_view prefix, std::string_view suffix) {
    std::error_code ec;
    fs::directory_iterator it(folder.empty() ? "." : folder, ec), end;
    if (ec) return;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        std::string_view rest = name;
        if (!rest.starts_with(prefix) || !rest.ends_with(suffix)) continue;
        rest.remove_prefix(prefix.size());
        pid_t pid = 0;
        auto [after, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
        if (error != std::errc() || after == rest.data()) continue;
        if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        std::error_code ignored;
        fs::remove(it->path(), ignored);
    }
}

}  // namespace lumaro
