// The installed layout on POSIX: the XDG base folders below HOME.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "model/user_dirs_host.h"

namespace lumaro {

namespace fs = std::filesystem;

namespace {

constexpr const char* kAppFolder = "lumaro";

// An XDG base folder: the variable when it holds an absolute path, else the
// default below HOME; none when neither is usable.
std::optional<fs::path> base_folder(const FolderLookup& lookup, const std::string& variable, const char* below_home) {
    if (auto value = lookup.env(variable); value && !value->empty() && fs::path(*value).is_absolute())
        return fs::path(*value);
    if (auto home = lookup.env("HOME"); home && !home->empty() && fs::path(*home).is_absolute())
        return fs::path(*home) / below_home;
    return std::nullopt;
}

fs::path required_folder(const FolderLookup& lookup, const fs::path& program_dir, const std::string& variable,
                         const char* below_home, const char* what) {
    if (auto base = base_folder(lookup, variable, below_home)) return *base;
    throw FolderError(program_dir.string() + " is read-only, and neither " + variable +
                      " nor HOME is an absolute path to keep " + what + " in");
}

}  // namespace

FolderLookup system_folder_lookup() {
    return FolderLookup{
        [](const std::string& name) -> std::optional<std::string> {
            const char* value = std::getenv(name.c_str());
            if (!value) return std::nullopt;
            return std::string(value);
        },
        [](const fs::path& path) { return ::access(path.c_str(), W_OK) == 0; },
    };
}

namespace user_dirs_host {

void place_user_folders(ProgramFolders& folders, const fs::path& program_dir, const FolderLookup& lookup) {
    folders.config_file =
        required_folder(lookup, program_dir, "XDG_CONFIG_HOME", ".config", "the settings") / kAppFolder / "config.json";
    folders.log_home = required_folder(lookup, program_dir, "XDG_STATE_HOME", ".local/state", "the logs") / kAppFolder;

    // The runtime folder is the one meant for files that do not outlive the
    // session, but it is not set everywhere (a cron job, an ssh login
    // without a session manager): the cache folder then.
    std::error_code ec;
    const auto runtime = lookup.env("XDG_RUNTIME_DIR");
    if (runtime && !runtime->empty() && fs::path(*runtime).is_absolute() && fs::is_directory(*runtime, ec) &&
        lookup.writable(*runtime))
        folders.temp_dir = fs::path(*runtime) / kAppFolder;
    else
        folders.temp_dir =
            required_folder(lookup, program_dir, "XDG_CACHE_HOME", ".cache", "temporary files") / kAppFolder / "Temp";

    // The user's chip folder goes first, so that a user can put a corrected
    // description of an installed chip in place without asking for the
    // administrator: their file of a chip wins, the installed one stands in
    // when theirs cannot be read. Without a place for it the installed chips
    // are all there is, which is no reason to refuse to start.
    if (auto data = base_folder(lookup, "XDG_DATA_HOME", ".local/share"))
        folders.chip_dirs.insert(folders.chip_dirs.begin(), *data / kAppFolder / "data");
}

// Mode 0700, as the XDG rules ask: other users have no business in them.
bool make_private_folders(const fs::path& folder, std::string* why) {
    fs::path made;
    for (const fs::path& part : folder) {
        made /= part;
        if (::mkdir(made.c_str(), 0700) == 0 || errno == EEXIST) continue;
        if (why) *why = made.string() + ": " + std::strerror(errno);
        return false;
    }
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return true;
    if (why) *why = folder.string() + ": Not a directory";
    return false;
}

}  // namespace user_dirs_host

}  // namespace lumaro
