#pragma once
// The write journal's file, one source file per host (journal_file_posix.cpp,
// journal_file_win32.cpp): opened for appending only, so that an entry
// written in one call never interleaves with another writer's (lumaro-cli and
// the window may share the day's file).
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace lumaro::journal_file {

// Opens path for appending, creating it when missing, and reserves room more
// bytes past its end where the system can (a full disk then says so now).
// Gives a descriptor, or -1 with the system's words in why.
int open_append(const std::filesystem::path& path, size_t room, std::string& why);
// Appends text in one write. False with the reason in why.
bool append(int fd, std::string_view text, std::string& why);
void close(int fd);

}  // namespace lumaro::journal_file
