// The installed layout on POSIX: the XDG base folders below HOME.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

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

// Why the folder is not the user's own: a link (where links are not
// taken), another user's, or open to other users' writes. A group that is
// the user's own (one group per user, as Debian makes them) is no other user.
std::optional<std::string> foreign_folder(const fs::path& folder, bool link_refused) {
    struct stat st {};
    if ((link_refused ? ::lstat(folder.c_str(), &st) : ::stat(folder.c_str(), &st)) != 0)
        return folder.string() + ": " + std::strerror(errno);
    if (S_ISLNK(st.st_mode)) return folder.string() + " is a symbolic link";
    if (!S_ISDIR(st.st_mode)) return folder.string() + ": Not a directory";
    if (st.st_uid != ::geteuid())
        return fmt::format("{} belongs to another user (uid {}), not to this one (uid {})", folder.string(),
                           st.st_uid, ::geteuid());
    if ((st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && st.st_gid != ::getegid()))
        return fmt::format("{} may be written by other users (mode {:04o})", folder.string(), st.st_mode & 07777);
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
        [](const fs::path& path) { return foreign_folder(path, false); },
    };
}

namespace user_dirs_host {

void place_user_folders(ProgramFolders& folders, const fs::path& program_dir, const FolderLookup& lookup) {
    folders.config_file =
        required_folder(lookup, program_dir, "XDG_CONFIG_HOME", ".config", "the settings") / kAppFolder / "config.json";
    folders.log_home = required_folder(lookup, program_dir, "XDG_STATE_HOME", ".local/state", "the logs") / kAppFolder;

    // The runtime folder is the one meant for files that do not outlive the
    // session, but it is not set everywhere (a cron job, an ssh login
    // without a session manager): the cache folder then. Nor is it always
    // the user's own (XDG_RUNTIME_DIR=/tmp is a common workaround), and a
    // folder another user can write is no place for the debugger server's
    // note.
    std::error_code ec;
    const auto runtime = lookup.env("XDG_RUNTIME_DIR");
    std::optional<fs::path> cache;
    if (auto base = base_folder(lookup, "XDG_CACHE_HOME", ".cache")) cache = *base / kAppFolder / "Temp";
    std::optional<std::string> not_own;
    if (runtime && !runtime->empty() && fs::path(*runtime).is_absolute() && fs::is_directory(*runtime, ec) &&
        lookup.writable(*runtime) && !(not_own = lookup.foreign ? lookup.foreign(*runtime) : std::nullopt)) {
        folders.temp_dir = fs::path(*runtime) / kAppFolder;
        if (cache) folders.temp_fallback = *cache;
    } else {
        folders.temp_dir =
            required_folder(lookup, program_dir, "XDG_CACHE_HOME", ".cache", "temporary files") / kAppFolder / "Temp";
        if (not_own)
            folders.notices.push_back("XDG_RUNTIME_DIR " + *not_own + "; temporary files go to " +
                                      folders.temp_dir.string());
    }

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
    // An existing folder is ours only when it, and each folder above it up
    // to the first the system owns, is the user's and closed to others:
    // a folder made first by someone else counts for nothing.
    for (fs::path part = folder.lexically_normal(); !part.empty(); part = part.parent_path()) {
        struct stat st {};
        if (::lstat(part.c_str(), &st) == 0 && st.st_uid == 0) break;
        if (auto problem = foreign_folder(part, part == folder.lexically_normal())) {
            if (why) *why = *problem;
            return false;
        }
        if (part == part.parent_path()) break;
    }
    return true;
}

}  // namespace user_dirs_host

}  // namespace lumaro
