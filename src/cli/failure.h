#pragma once
// The ways a command line run ends: done (exit status 0), a failure of the
// work (1), a command line we cannot read (2), and done with differences
// found (3: a changed board, a mismatch), which a CI job can test for.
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
inline constexpr int kExitDifferences = 3;

}  // namespace lumaro::cli
