#pragma once
// Where the program's own files live. A program directory the user may write
// (the portable archive) keeps everything beside the executable. A read-only
// one (a system-wide install) is only read: the settings, the logs and the
// temporaries go into the user's XDG folders (on Windows, %APPDATA% and
// %LOCALAPPDATA%), and the user may add chip files of their own there.
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumaro {

struct ProgramFolders {
    // Where the executable, data/, icon/, template.xlsx and bin/ are.
    std::filesystem::path program;
    // The program directory is read-only: the user's folders are used.
    bool installed = false;
    // The settings file read at start and written at close.
    std::filesystem::path config_file;
    // The folder that holds Log/ (the daily log and the write journal).
    std::filesystem::path log_home;
    std::filesystem::path temp_dir;
    // Installed layout: where temporaries go when temp_dir turns out not to
    // be the user's own folder; empty when there is no other place.
    std::filesystem::path temp_fallback;
    // What was passed over on the way to these folders, to be said once.
    std::vector<std::string> notices;
    // The folders the chip list is made from, in the order they are listed:
    // the first file of a chip name wins.
    std::vector<std::filesystem::path> chip_dirs;

    // The settings file that ships with the program.
    std::filesystem::path installed_config() const { return program / "config.json"; }
    // The program's own chip folder, after which the recent list names paths.
    std::filesystem::path data_dir() const { return program / "data"; }
    std::filesystem::path log_dir() const { return log_home / "Log"; }
};

// No folder can be found for a file the program writes: the reason, in words
// for the user.
class FolderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the choice of folders depends on, passed in so that a test can set it.
struct FolderLookup {
    // An environment variable's value; none when it is not set.
    std::function<std::optional<std::string>(const std::string&)> env;
    // Whether this process may write the file or folder.
    std::function<bool(const std::filesystem::path&)> writable;
    // Why a folder is not the user's own (another user owns it, or may
    // write in it); none when it is. Unset: every folder is taken as own.
    std::function<std::optional<std::string>(const std::filesystem::path&)> foreign = {};
};

// The process's own environment and access(W_OK) (on Windows, a trial
// write: the access lists decide there).
FolderLookup system_folder_lookup();

// The portable layout: everything in the program directory.
ProgramFolders portable_folders(const std::filesystem::path& program_dir);

// The portable layout when the program directory may be written (and so may
// its config.json, when there is one); the installed layout otherwise. XDG
// variables that are unset, empty or relative are passed over, as the XDG
// rules say, for the folder below HOME (on Windows, APPDATA and LOCALAPPDATA
// must be absolute). A runtime folder that is not the user's own (as
// XDG_RUNTIME_DIR=/tmp) is passed over too, with a notice. Throws
// FolderError when a folder the program writes to has neither.
ProgramFolders resolve_program_folders(const std::filesystem::path& program_dir, const FolderLookup& lookup);

// Installed layout: makes the folders the program writes to (mode 0700 on
// POSIX), checks that each is the user's own and closed to other users, and
// copies the shipped config.json to the user's at the first start; a user's
// copy that exists is left as it is. A temporary folder that is not the
// user's own gives way to temp_fallback, with a notice. Nothing to do for
// the portable layout. False with the reason in *why when a folder or the
// copy could not be made, or a folder is another user's.
bool prepare_program_folders(ProgramFolders& folders, std::string* why = nullptr);

// The settings file to read: the user's copy, or the shipped one when the
// copy could not be made.
std::filesystem::path settings_to_read(const ProgramFolders& folders);

// Whether the chip file a recent entry names is there: the path itself, or
// a file of the same name in another chip folder when the path is in one.
bool chip_file_present(const std::filesystem::path& path, const std::vector<std::filesystem::path>& chip_dirs);

}  // namespace lumaro
