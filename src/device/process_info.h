#pragma once
// What the system tells about processes that are not (or no longer) our own
// children: the command line one runs, whether it holds a listening port, and
// ending one. The host system's part lives in process_info_posix.cpp or
// process_info_win32.cpp.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "device/host.h"

namespace lumaro {

using ProcessId = host::ProcessId;

// This process's own id.
ProcessId own_process_id();

// The command line process pid runs now, as the system shows it: every
// argument followed by a NUL byte (on Windows: the full path of its
// executable, followed by a NUL byte). None when the process has ended, is a
// zombie, or may not be inspected.
std::optional<std::string> process_command_line(ProcessId pid);

// When process pid started, in clock ticks since boot (field 22 of
// /proc/PID/stat; on Windows its creation time in 100 ns units): with the id
// it names one process for good, since ids are reused. None when the process
// has ended or is a zombie.
std::optional<uint64_t> process_start_time(ProcessId pid);

// Whether process pid belongs to this process's user and runs the file
// executable (the very file, however its path is spelled; for a wrapper
// script, which hands over to another file, the user alone). False when it
// does not or the system does not tell: a process we cannot vouch for.
bool process_runs(ProcessId pid, const std::filesystem::path& executable);

// Kills process pid and waits until it is gone, at most limit. True when it
// is gone (or was already).
bool kill_process(ProcessId pid, std::chrono::milliseconds limit);

// Whether the TCP socket that listens on port belongs to process pid. None
// when nothing listens there or the system does not tell.
std::optional<bool> process_listens_on(ProcessId pid, uint16_t port);

}  // namespace lumaro
