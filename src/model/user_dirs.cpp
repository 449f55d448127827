/*
 * Decides where the program keeps its settings, logs and temporaries, and gets those places ready.
 * resolve_program_folders picks the layout; prepare_program_folders then makes the installed
 * layout's folders and may still change temp_dir, so that path is settled only once it has
 * returned true. settings_to_read belongs after both, since its answer depends on whether the
 * user's copy exists by then.
 */
#include "model/user_dirs.h"

#include "model/atomic_file.h"
#include "model/chip_file.h"
#include "model/user_dirs_host.h"

namespace lumaro {

namespace fs = std::filesystem;

ProgramFolders portable_folders(const fs::path& program_dir) {
    ProgramFolders folders;
    folders.program = program_dir;
    folders.config_file = program_dir / "config.json";
    folders.log_home = program_dir;
    folders.temp_dir = program_dir / "Temp";
    folders.chip_dirs = {program_dir / "data"};
    return folders;
}

ProgramFolders resolve_program_folders(const fs::path& program_dir, const FolderLookup& lookup) {
    ProgramFolders folders = portable_folders(program_dir);
    std::error_code ec;
    // A missing config.json does not count against the portable layout: the directory's own check
    // decides whether one can be created.
    const bool config_writable =
        !fs::exists(folders.installed_config(), ec) || lookup.writable(folders.installed_config());
    if (lookup.writable(program_dir) && config_writable) return folders;

    folders.installed = true;
    user_dirs_host::place_user_folders(folders, program_dir, lookup);
    return folders;
}

bool prepare_program_folders(ProgramFolders& folders, std::string* why) {
    if (!folders.installed) return true;
    if (!user_dirs_host::make_private_folders(folders.config_file.parent_path(), why) ||
        !user_dirs_host::make_private_folders(folders.log_dir(), why))
        return false;
    // Another user may have made our folder in a shared runtime folder
    // first: the debugger server's note there would be theirs to forge.
    if (std::string temp_why; !user_dirs_host::make_private_folders(folders.temp_dir, &temp_why)) {
        // With no other place to go, or when the fallback is the very folder just refused, the
        // call fails with the first reason.
        if (folders.temp_fallback.empty() || folders.temp_fallback == folders.temp_dir) {
            if (why) *why = temp_why;
            return false;
        }
        folders.notices.push_back(temp_why + "; temporary files go to " + folders.temp_fallback.string());
        folders.temp_dir = folders.temp_fallback;
        if (!user_dirs_host::make_private_folders(folders.temp_dir, why)) return false;
    }
    std::error_code ec;
    // An error while looking counts as present too, so settings that cannot be examined are not
    // replaced by the shipped ones.
    if (fs::exists(folders.config_file, ec) || ec) return true;
    std::string read_why;
    auto shipped = read_file_bytes(folders.installed_config(), &read_why);
    if (!shipped) {
        if (why) *why = folders.installed_config().string() + ": " + read_why;
        return false;
    }
    // Whole or not at all: a half-copied file would be read as broken
    // settings, and those are never written over.
    std::string write_why;
    if (!write_file_atomically(folders.config_file, *shipped, &write_why)) {
        if (why) *why = folders.config_file.string() + ": " + write_why;
        return false;
    }
    return true;
}

fs::path settings_to_read(const ProgramFolders& folders) {
    std::error_code ec;
    if (folders.installed && !fs::exists(folders.config_file, ec)) return folders.installed_config();
    return folders.config_file;
}

bool chip_file_present(const fs::path& path, const std::vector<fs::path>& chip_dirs) {
    std::error_code ec;
    if (fs::exists(path, ec)) return true;
    // A namesake may stand in only when the path's own folder is listed; folders are compared as
    // spelled, without asking the disk. With data and mine listed, a missing data/a.json is
    // present if mine/a.json exists.
    bool in_chip_dir = false;
    for (const fs::path& dir : chip_dirs) in_chip_dir = in_chip_dir || path.parent_path() == dir;
    if (!in_chip_dir) return false;
    for (const fs::path& dir : chip_dirs)
        if (fs::exists(dir / path.filename(), ec)) return true;
    return false;
}

}  // namespace lumaro
