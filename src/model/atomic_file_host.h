#pragma once
// The host system's part of write_file_atomically (atomic_file_posix.cpp,
// atomic_file_win32.cpp); atomic_file.cpp holds what every host shares.
#include <filesystem>
#include <string>
#include <string_view>

namespace lumaro::atomic_host {

// This process's id, as the temporary files' names carry it.
unsigned long own_id();

// Whether process id has surely ended (not merely: may not be inspected).
bool process_gone(unsigned long id);

// Writes content into a new temporary file tmp beside target (false when tmp
// exists already: the caller tries another name; *created then stays
// false), syncs it, gives it target's permissions when target exists, and
// renames it over target; then syncs the folder. On a failure the
// temporary is removed and why says what failed.
bool write_and_replace(const std::filesystem::path& target, const std::filesystem::path& tmp,
                       std::string_view content, bool& created, std::string& why);

}  // namespace lumaro::atomic_host
