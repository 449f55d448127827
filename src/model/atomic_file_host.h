#pragma once
// The host system's part of write_file_atomically (atomic_file_posix.cpp,
// atomic_file_win32.cpp); atomic_file.cpp holds what every host shares.
#include <filesystem>
#include <string>
#include <string_view>

#include "model/atomic_file.h"

namespace lumaro::atomic_host {

// This process's id, as the temporary files' names carry it.
unsigned long own_id();

// Whether process id has surely ended (not merely: may not be inspected).
bool process_gone(unsigned long id);

// Why a file name that is a symbolic link is not written, in words for the user.
std::string link_refused(const std::filesystem::path& target);

// Writes content into a new temporary file named tmp in folder (false when
// tmp exists already: the caller tries another name; created then stays
// false), syncs it, gives it the permissions bits asks for, and renames it
// over the file named name in folder; then syncs the folder. Refuses a name
// that is a symbolic link or anything but a regular file. On a failure the
// temporary is removed and why says what failed.
bool write_and_replace(const std::filesystem::path& folder, const std::filesystem::path& name,
                       const std::filesystem::path& tmp, std::string_view content, FileBits bits, bool& created,
                       std::string& why);

}  // namespace lumaro::atomic_host
