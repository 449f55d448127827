#pragma once
// A fresh folder below the system's temporary folder, removed with its
// contents when the object goes.
#include <filesystem>

namespace lumaro {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return _path; }

private:
    std::filesystem::path _path;
};

}  // namespace lumaro
