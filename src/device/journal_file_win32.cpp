#include "device/journal_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "model/system_error_win32.h"

namespace lumaro::journal_file {

int open_append(const std::filesystem::path& path, size_t, std::string& why) {
    // Append-only access: the system puts every write at the end as one
    // piece, whoever else appends. Not inherited by the servers we start.
    HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        why = last_win32_text();
        return -1;
    }
    // Windows has no way to reserve blocks past the end without growing the
    // file: the write itself tells of a full disk.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        why = "too many open files";
        ::CloseHandle(file);
    }
    return fd;
}

bool append(int fd, std::string_view text, std::string& why) {
    DWORD written = 0;
    const auto file = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (!::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
        why = last_win32_text();
        return false;
    }
    if (written == text.size()) return true;
    why = "the entry was written only in part";
    return false;
}

void close(int fd) { ::_close(fd); }

}  // namespace lumaro::journal_file
