#pragma once
// The two steps of the installed layout where the hosts' rules differ: the
// XDG folders below HOME on POSIX, the user's application data folders on
// Windows. user_dirs_posix.cpp and user_dirs_win32.cpp each define them.
#include <filesystem>
#include <string>

#include "model/user_dirs.h"

namespace lumaro::user_dirs_host {

// Sets the settings file, the log home and the temporary folder of an
// installed program, and puts the user's own chip folder in front of the
// installed one. Throws FolderError when a folder the program writes to
// cannot be found.
void place_user_folders(ProgramFolders& folders, const std::filesystem::path& program_dir, const FolderLookup& lookup);

// Makes the folder and every missing one above it, kept from other users,
// and checks that the folder and those above it up to the system's own are
// the user's and closed to other users.
bool make_private_folders(const std::filesystem::path& folder, std::string* why);

}  // namespace lumaro::user_dirs_host
