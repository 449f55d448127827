/*
 * Ties a uniquely named folder's life to an object, and writes and reads small files whole.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <string>

#include "model/chip_file.h"

namespace lumaro {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumaro-test-XXXXXX").string();
    // mkdtemp fills in the X's in place. If it fails, _path stays empty and the destructor removes
    // nothing.
    if (char* made = ::mkdtemp(pattern.data())) _path = made;
}

TempDir::~TempDir() {
    std::error_code ec;
    if (!_path.empty()) std::filesystem::remove_all(_path, ec);
}

void write_text_file(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string read_text_file(const std::filesystem::path& path) { return read_file_bytes(path).value_or("<missing>"); }

}  // namespace lumaro
