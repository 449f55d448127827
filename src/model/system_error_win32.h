#pragma once
// Windows error codes (GetLastError) as std::system_error. The category's
// texts are the system's own (FormatMessage), so a refused start reads
// "Access is denied." as the callers expect, whatever the C++ library's own
// category makes of the code.
#include <string>
#include <system_error>

namespace lumaro {

const std::error_category& win32_category();

// The system's own text for error (a GetLastError code), and for the calling
// thread's last error.
std::string win32_text(unsigned long error);
std::string last_win32_text();

// Throws std::system_error for error (a GetLastError code): "what: TEXT".
[[noreturn]] void throw_win32(unsigned long error, const std::string& what);
// The same for the calling thread's last error.
[[noreturn]] void throw_last_win32(const std::string& what);

}  // namespace lumaro
