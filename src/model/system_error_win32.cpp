/*
 * Wraps Windows error numbers in a std::error_category, so that std::system_error can carry them
 * together with the system's English text. The text helpers and the throwing helpers all go
 * through the one category object.
 */
#include "model/system_error_win32.h"

#include <windows.h>

namespace lumaro {

namespace {

class Win32Category : public std::error_category {
public:
    const char* name() const noexcept override { return "win32"; }
    std::string message(int code) const override {
        char* buffer = nullptr;
        // With the allocate flag the system creates the buffer and stores its address through the
        // pointer, hence the cast and the LocalFree below. Inserts such as %1 stay as they are,
        // since no arguments are passed.
        DWORD n = ::FormatMessageA(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
            static_cast<DWORD>(code), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<char*>(&buffer),
            0, nullptr);
        std::string text;
        if (n > 0 && buffer) text.assign(buffer, n);
        if (buffer) ::LocalFree(buffer);
        // The system ends its texts with a line break.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
        // Used when the system has no text for the code. The cast keeps high codes positive:
        // 0x80004005 prints as 2147500037.
        if (text.empty()) text = "system error " + std::to_string(static_cast<unsigned long>(code));
        return text;
    }
};

}  // namespace

const std::error_category& win32_category() {
    // Error categories compare by address, so there must be a single instance.
    static const Win32Category category;
    return category;
}

std::string win32_text(unsigned long error) { return win32_category().message(static_cast<int>(error)); }

// Call this right after the failure, since later system calls on the thread may replace the last
// error.
std::string last_win32_text() { return win32_text(::GetLastError()); }

void throw_win32(unsigned long error, const std::string& what) {
    throw std::system_error(static_cast<int>(error), win32_category(), what);
}

void throw_last_win32(const std::string& what) { throw_win32(::GetLastError(), what); }

}  // namespace lumaro
