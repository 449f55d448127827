// The installed layout on Windows: the user's roaming and local application
// data folders.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "model/paths.h"
#include "model/user_dirs_host.h"

namespace lumaro {

namespace fs = std::filesystem;

namespace {

constexpr const char* kAppFolder = "Lumaro";

std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string utf8(const wchar_t* text) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

// A folder the environment names, when it is an absolute path.
std::optional<fs::path> known_folder(const FolderLookup& lookup, const std::string& variable) {
    if (auto value = lookup.env(variable); value && !value->empty()) {
        fs::path folder = path_from_utf8(*value);
        if (folder.is_absolute()) return folder;
    }
    return std::nullopt;
}

fs::path required_folder(const FolderLookup& lookup, const fs::path& program_dir, const std::string& variable,
                         const char* what) {
    if (auto folder = known_folder(lookup, variable)) return *folder;
    throw FolderError(program_dir.string() + " is read-only, and " + variable + " is not an absolute path to keep " +
                      what + " in");
}

// _waccess answers from the read-only attribute alone, which folders do not
// carry: Program Files is closed by its access list. So a folder is tried
// with a file that is gone again when closed, and a file is opened for
// writing without changing it.
bool may_write(const fs::path& path) {
    std::error_code ec;
    HANDLE h;
    if (fs::is_directory(path, ec)) {
        const fs::path probe = path / (".lumaro-probe-" + std::to_string(::GetCurrentProcessId()));
        h = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    } else {
        h = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (h == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(h);
    return true;
}

}  // namespace

FolderLookup system_folder_lookup() {
    return FolderLookup{
        [](const std::string& name) -> std::optional<std::string> {
            const wchar_t* value = ::_wgetenv(wide(name).c_str());
            if (!value) return std::nullopt;
            return utf8(value);
        },
        may_write,
    };
}

namespace user_dirs_host {

void place_user_folders(ProgramFolders& folders, const fs::path& program_dir, const FolderLookup& lookup) {
    // What follows the user from machine to machine (the settings, their own
    // chip files) roams; the logs and temporaries stay on this machine.
    const fs::path roaming = required_folder(lookup, program_dir, "APPDATA", "the settings") / kAppFolder;
    const fs::path local = required_folder(lookup, program_dir, "LOCALAPPDATA", "the logs") / kAppFolder;
    folders.config_file = roaming / "config.json";
    folders.log_home = local;
    folders.temp_dir = local / "Temp";
    folders.chip_dirs.insert(folders.chip_dirs.begin(), roaming / "data");
}

// Below the user's profile, whose access list already keeps other users out.
bool make_private_folders(const fs::path& folder, std::string* why) {
    std::error_code made;
    fs::create_directories(folder, made);
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return true;
    if (why) *why = folder.string() + ": " + (made ? made.message() : std::string("Not a directory"));
    return false;
}

}  // namespace user_dirs_host

}  // namespace lumaro
