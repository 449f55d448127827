/*
 * Writes a program under a hidden partial name beside its destination and renames it once all
 * bytes are in, so a reader of the destination does not meet half a program. copy_executable()
 * loads its source into memory and takes the same way.
 */
#include "support/executable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace lumaro {

namespace fs = std::filesystem;

void write_executable(const fs::path& file, std::string_view content) {
    // The same directory means the same file system, which rename needs.
    const fs::path temporary = file.parent_path() / ("." + file.filename().string() + ".partial");
    ::unlink(temporary.c_str());
    // O_EXCL refuses an existing name, hence the unlink of any leftover above.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot create " + temporary.string());
    while (!content.empty()) {
        ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // close() can change errno, so the cause is saved first.
            int error = errno;
            ::close(fd);
            throw std::system_error(error, std::generic_category(), "cannot write " + temporary.string());
        }
        // write() may take only part of the bytes; the loop goes on with the rest.
        content.remove_prefix(static_cast<size_t>(n));
    }
    ::fchmod(fd, 0755);
    ::close(fd);
    fs::rename(temporary, file);
}

void copy_executable(const fs::path& from, const fs::path& file) {
    std::ifstream in(from, std::ios::binary);
    if (!in) throw std::system_error(errno, std::generic_category(), "cannot read " + from.string());
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    write_executable(file, bytes);
}

}  // namespace lumaro
