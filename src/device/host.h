#pragma once
// Everything in which the host system's variant of the device layer differs,
// in one place. The rest of the device code reads these and never asks which
// system it runs on. The child-process layer has one source file per host
// (process_posix.cpp and process_win32.cpp; the build takes the host's own).
#include <chrono>
#include <optional>
#include <string_view>

namespace lumaro::host {

#ifdef _WIN32

// A process id as the system gives it (a DWORD).
using ProcessId = unsigned long;

inline constexpr std::string_view kToolDir = "bin\\windows";
inline constexpr std::string_view kAdbExecutable = "adb.exe";
inline constexpr std::string_view kOcdExecutable = "openocd.exe";

inline constexpr std::string_view kOcdRecordFile = "openocd.pid";

inline constexpr std::chrono::milliseconds kOcdStartLimit{10000};

// adb.exe started without a console has nowhere of its own to print its
// errors: they come with the shell's output.
inline constexpr bool kShellMergesStderr = true;

inline constexpr std::string_view kSummaryLineBreak = "\r\n";

// A shell that does not end after "exit" is killed and the connection
// dropped in every case; the time-out still reaches the caller.
inline constexpr bool kDisconnectKeepsStuckShell = false;

// A shell that closed its input while it still runs makes a write fail with
// ERROR_NO_DATA ("The pipe is being closed."); the regulator summary then
// gives none instead of a failure.
inline constexpr std::optional<int> kSummaryIgnoredWriteError = 232;

#else

// A process id as the system gives it (a pid_t).
using ProcessId = int;

// Where the adb and OpenOCD executables ship, below the program directory.
inline constexpr std::string_view kToolDir = "bin/linux";
inline constexpr std::string_view kAdbExecutable = "adb";
inline constexpr std::string_view kOcdExecutable = "openocd";

// Where we note the debugger server we started (in the program's temporary
// folder), so that a later Connect can end it if it is left over.
inline constexpr std::string_view kOcdRecordFile = "openocd.pid";

// How long a starting debugger server may take to open its telnet port. A
// stock OpenOCD whose configuration ends in `init` opens it only after it has
// examined the target.
inline constexpr std::chrono::milliseconds kOcdStartLimit{10000};

// The persistent shell's error output: discarded here, merged into its
// standard output on Windows.
inline constexpr bool kShellMergesStderr = false;

// Lines of the regulator summary end in "\n" here ("\r\n" on Windows).
inline constexpr std::string_view kSummaryLineBreak = "\n";

// A shell that does not end after "exit" is kept (the time-out reaches the
// caller and the connection stays open, so Disconnect can be tried again).
// The Windows variant kills it and drops the connection in every case.
inline constexpr bool kDisconnectKeepsStuckShell = true;

// A write error the regulator summary ignores (giving none): none here, so
// a broken pipe is a failure with its text.
inline constexpr std::optional<int> kSummaryIgnoredWriteError = std::nullopt;

#endif

}  // namespace lumaro::host
