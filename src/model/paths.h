#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lumaro {

// The folder of the running executable; every file the program uses is found
// relative to it.
std::filesystem::path get_program_dir();

// A path from UTF-8 text (a file dialog's answer, a command-line argument, a
// settings value). The same as path(text) on POSIX; on Windows the standard
// library would read plain char text in the C runtime's code page, while it
// gives path::string() back in UTF-8, so the round trip goes through char8_t.
inline std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

// The program's arguments after its name, as UTF-8. On Windows they come from
// the wide command line: main's own are in the ANSI code page, which cannot
// hold every file name.
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace lumaro
