#include "support/temp_dir.h"

#include <cstdlib>
#include <string>

namespace lumaro {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumaro-test-XXXXXX").string();
    if (char* made = ::mkdtemp(pattern.data())) _path = made;
}

TempDir::~TempDir() {
    std::error_code ec;
    if (!_path.empty()) std::filesystem::remove_all(_path, ec);
}

}  // namespace lumaro
