/*
 * Windows side of the atomic write: the content goes into a newly created temporary, is flushed
 * and closed, and is then moved over the target. The ok flag carries a failure past the later
 * steps, so that once the temporary exists its handle is closed and a failed one is deleted.
 */
#include "model/atomic_file_host.h"

#include <windows.h>

#include "model/system_error_win32.h"

namespace lumaro {

namespace fs = std::filesystem;

namespace {

bool write_all(HANDLE file, std::string_view content) {
    while (!content.empty()) {
        DWORD written = 0;
        // WriteFile takes a 32-bit length, so longer content goes out in pieces of at most 1 GiB;
        // 2.5 GiB needs at least three calls.
        const auto chunk = static_cast<DWORD>(std::min<size_t>(content.size(), 1u << 30));
        if (!::WriteFile(file, content.data(), chunk, &written, nullptr)) return false;
        content.remove_prefix(written);
    }
    return true;
}

}  // namespace

unsigned long atomic_host::own_id() { return ::GetCurrentProcessId(); }

// A process that exists but may not be opened fails with a different error and counts as running,
// so its files stay.
bool atomic_host::process_gone(unsigned long id) {
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, id);
    if (!process) return ::GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
    // Someone may still hold a handle to a process that has ended.
    const bool ended = ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    ::CloseHandle(process);
    return ended;
}

bool atomic_host::write_and_replace(const fs::path& folder, const fs::path& name, const fs::path& tmp_name,
                                    std::string_view content, FileBits, bool& created, std::string& why) {
    const fs::path target = folder / name, tmp = folder / tmp_name;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        why = atomic_host::link_refused(target);
        return false;
    }
    HANDLE file = ::CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // For a name already taken why stays empty, which tells the caller to try another.
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            why = "cannot create " + tmp.string() + ": " + win32_text(error);
        return false;
    }
    created = true;
    bool ok = write_all(file, content);
    if (!ok) why = "cannot write " + tmp.string() + ": " + last_win32_text();
    if (ok && !::FlushFileBuffers(file)) {
        ok = false;
        why = "cannot sync " + tmp.string() + ": " + last_win32_text();
    }
    // Must come before the move and the delete: the file was opened without sharing, so our own
    // open handle would block both.
    if (!::CloseHandle(file) && ok) {
        ok = false;
        why = "cannot write " + tmp.string() + ": " + last_win32_text();
    }
    // Write-through: the rename is on the disk when the call returns, as the
    // folder sync makes sure elsewhere.
    if (ok && !::MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ok = false;
        why = "cannot replace " + target.string() + ": " + last_win32_text();
    }
    if (!ok) ::DeleteFileW(tmp.c_str());
    return ok;
}

}  // namespace lumaro
