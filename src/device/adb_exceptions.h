#pragma once
// The one failure type of the device layer. Callers catch it broadly and
// look at its text: the connection commands map "root failed", "io not found",
// "halt" and the system's "Permission denied" to their messages.
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

namespace lumaro {

class AdbFailure : public std::exception {
public:
    // No message: "unknown msg".
    AdbFailure();
    // A text, taken unchanged.
    explicit AdbFailure(std::string text);
    // Bytes from a child process or the system, decoded as UTF-8 with
    // undecodable bytes dropped.
    static AdbFailure from_bytes(std::string_view bytes);

    // A reply past its bound: what names it, max_bytes is the bound.
    static AdbFailure oversized(std::string_view what, size_t max_bytes);

    const char* what() const noexcept override { return _text.c_str(); }
    const std::string& text() const noexcept { return _text; }

private:
    std::string _text;
};

// The board answered a write, and its answer was an error: the write was
// refused, not lost. Any other failure of a write leaves the board's word
// unknown.
class WriteRejected : public AdbFailure {
public:
    explicit WriteRejected(std::string text) : AdbFailure(std::move(text)) {}
};

}  // namespace lumaro
