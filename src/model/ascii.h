#pragma once
// Case folding for the ASCII names of chips, boards and tools. Bytes outside
// A-Z are kept, so UTF-8 text passes through unchanged whatever the locale.
#include <cstddef>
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

// Control characters (below 0x20, and 0x7f): none may reach a line of a
// journal, a script or a report from a name.
bool is_control_char(char c);
bool has_control_char(std::string_view text);
// The text kept on one line: each control character written as an escape
// (\n, \r, \t, \x1b) and the backslash doubled, so that the escapes read
// back one way and the text never ends in a lone backslash.
std::string escape_controls(std::string_view text);

// Text from a board or a chip description as a message shows it on a
// terminal or in a window: line breaks and tabs kept, every other control
// character (C0, DEL, and the C1 controls U+0080 to U+009F that some
// terminals obey) written as \xNN, so that no text of theirs can move the
// cursor, clear the screen or set a title. UTF-8 text passes unchanged.
std::string shown_text(std::string_view text);
// A piece of board text quoted inside a message: shown_text, cut after
// about limit bytes (at a UTF-8 boundary) with how much was left out.
std::string quoted_text(std::string_view text, size_t limit = 200);

}  // namespace lumaro
