#pragma once
#include <filesystem>

namespace lumaro {

// The folder of the running executable; every file the program uses is found
// relative to it.
std::filesystem::path get_program_dir();

}  // namespace lumaro
