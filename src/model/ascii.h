#pragma once
// Case folding for the ASCII names of chips, boards and tools. Bytes outside
// A-Z are kept, so UTF-8 text passes through unchanged whatever the locale.
#include <initializer_list>
#include <string>
#include <string_view>

namespace lumaro {

std::string ascii_lower(std::string_view text);

// Without ASCII white space (" \t\n\r\f\v") at the end / at both ends.
std::string_view trim_right(std::string_view text);
std::string_view trim(std::string_view text);

// The text with its "{}" places filled in order; places beyond the values
// stay as they are.
std::string fill_in_order(std::string_view text, std::initializer_list<std::string_view> values);

}  // namespace lumaro
