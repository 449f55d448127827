#pragma once
// A fresh folder below the system's temporary folder, removed with its
// contents when the object goes.
#include <filesystem>
#include <string>
#include <string_view>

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

// A test's own small files: written as given, read back whole ("<missing>"
// when the file cannot be read, so that a comparison shows why).
void write_text_file(const std::filesystem::path& path, std::string_view text);
std::string read_text_file(const std::filesystem::path& path);

}  // namespace lumaro
