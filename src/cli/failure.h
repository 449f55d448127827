#pragma once
// The two ways a command line run ends badly: a failure of the work (exit
// status 1) and a command line we cannot read (exit status 2).
#include <stdexcept>
#include <string>

namespace lumaro::cli {

// The window's fixed message for what failed, then ": " and the cause when
// there is one.
inline std::string failure_text(const std::string& message, const std::string& cause) {
    return cause.empty() ? message : message + ": " + cause;
}

class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& message, const std::string& cause = {})
        : std::runtime_error(failure_text(message, cause)) {}
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

}  // namespace lumaro::cli
