#pragma once
// Programs that tests write for a child process to run. Another thread may
// start a child at the same moment; a descriptor of ours still open for
// writing in that child makes exec fail with "Text file busy". So the bytes
// go to a temporary name opened close-on-exec and the finished file is
// renamed into place.
#include <filesystem>
#include <string_view>

namespace lumaro {

// Writes content to file as an executable (mode 0755).
void write_executable(const std::filesystem::path& file, std::string_view content);
// Copies the program at from to file the same way.
void copy_executable(const std::filesystem::path& from, const std::filesystem::path& file);

}  // namespace lumaro
