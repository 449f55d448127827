#pragma once
#include <string_view>

namespace boardsim {

// Writes all of text to a file descriptor; gives up quietly when the reader is gone.
void write_all(int fd, std::string_view text);

}  // namespace boardsim
