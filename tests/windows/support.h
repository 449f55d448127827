#pragma once
// What the Windows tests share: where the test programs are, and a program
// directory of a test's own with a stand-in tool in bin\windows.
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <string>

namespace lumaro {

inline std::filesystem::path own_folder() {
    wchar_t path[MAX_PATH];
    DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(std::wstring(path, n)).parent_path();
}

// <temp>\lumaro-<what>-<pid>-<n>, removed again at the end.
class TempFolder {
public:
    explicit TempFolder(const std::string& what) {
        static std::atomic<int> count{0};
        _path = std::filesystem::temp_directory_path() /
                ("lumaro-" + what + "-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(count++));
        std::filesystem::create_directories(_path);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(_path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return _path; }

private:
    std::filesystem::path _path;
};

// <temp>\lumaro-<what>-<pid>-<n>\bin\windows\<tool>, a copy of one of the
// stand-ins built beside the tests; removed again at the end.
class ProgramDir {
public:
    ProgramDir(const std::string& what, const std::string& stand_in, const std::string& tool) : _folder(what) {
        std::filesystem::create_directories(path() / "bin" / "windows");
        std::filesystem::copy_file(own_folder() / stand_in, path() / "bin" / "windows" / tool,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    const std::filesystem::path& path() const { return _folder.path(); }

private:
    TempFolder _folder;
};

}  // namespace lumaro
