#pragma once
// The C runtime's file calls where the hosts differ, for the readers that
// want a file in one read of a known size rather than through a stream.
// Each behaves as its POSIX namesake: -1 with errno set on failure.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace lumaro::host_file {

inline int open_for_reading(const std::filesystem::path& path) {
#ifdef _WIN32
    // Binary, or the runtime turns CR LF into LF; not inherited by the
    // children the device layer starts.
    return ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
#else
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
}

// As open_for_reading, for a file only this user may have made (a note of
// ours in our own folder): never through a symbolic link, and only a
// regular file this user owns. -1 with errno set otherwise (ELOOP for a
// link, EPERM for another user's file or one that is no regular file). On
// Windows the profile's access list keeps others out: as open_for_reading.
inline int open_own_for_reading(const std::filesystem::path& path) {
#ifdef _WIN32
    return open_for_reading(path);
#else
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
#endif
}

// Bytes read, 0 at the end of the file.
inline std::int64_t read_some(int fd, void* buffer, std::size_t bytes) {
#ifdef _WIN32
    // _read takes an unsigned int; a shorter read is one a caller handles anyway.
    constexpr std::size_t kMaxChunk = std::size_t{1} << 30;
    return ::_read(fd, buffer, static_cast<unsigned>(bytes < kMaxChunk ? bytes : kMaxChunk));
#else
    return ::read(fd, buffer, bytes);
#endif
}

inline void close_file(int fd) {
#ifdef _WIN32
    ::_close(fd);
#else
    ::close(fd);
#endif
}

// The size of an open file; 0 when it has none (a pipe) or it is not known.
inline std::uint64_t size_of(int fd) {
#ifdef _WIN32
    struct _stat64 st {};
    if (::_fstat64(fd, &st) == 0 && st.st_size > 0) return static_cast<std::uint64_t>(st.st_size);
#else
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) return static_cast<std::uint64_t>(st.st_size);
#endif
    return 0;
}

}  // namespace lumaro::host_file
