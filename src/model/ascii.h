#pragma once
// Case folding for the ASCII names of chips, boards and tools. Bytes outside
// A-Z are kept, so UTF-8 text passes through unchanged whatever the locale.
#include <string>
#include <string_view>

namespace lumaro {

std::string ascii_lower(std::string_view text);

}  // namespace lumaro
