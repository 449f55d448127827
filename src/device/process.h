#pragma once
// Child processes with pipes, exit status, waiting with a deadline and
// kill. The host system's part lives in process_posix.cpp or
// process_win32.cpp, and its handles stay there. Failures to start a process
// or to use its pipes are reported as std::system_error whose text ends in
// the system's message (for example "Permission denied").
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/host.h"

namespace lumaro {

using ProcessId = host::ProcessId;

// What a child's standard stream is connected to.
enum class Stream {
    Null,      // the null device
    Pipe,      // a pipe owned by the ChildProcess
    ToStdout,  // standard error only: wherever standard output goes
};

struct ProcessOptions {
    std::filesystem::path executable;
    std::vector<std::string> args;  // without the program name
    Stream in = Stream::Null;   // Null or Pipe
    Stream out = Stream::Pipe;  // Null or Pipe
    Stream err = Stream::Null;  // Null, Pipe or ToStdout
};

// One started child process. On Windows it has no console window of its own.
// Destroying the object closes its pipes and, if
// the process still runs, kills and reaps it, so no child outlives its owner
// and no zombie is left behind.
class ChildProcess {
public:
    // Throws std::system_error when the executable cannot be started.
    explicit ChildProcess(const ProcessOptions& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    ProcessId pid() const;

    // True until the process has ended (reaps it when it has).
    bool running();
    // Waits until the process ends or the time is up; true when it ended.
    bool wait_for(std::chrono::milliseconds limit);
    // Waits without limit and gives the exit status (-N for signal N on
    // POSIX; on Windows the exit code, and -1 after kill).
    int wait();
    std::optional<int> exit_status() const { return _status; }
    // SIGKILL (TerminateProcess), then reaps. Nothing happens when the
    // process has ended.
    void kill();

    // Writes all of text to the process's standard input. Throws
    // std::system_error (for example "Broken pipe" after the process ended).
    void write_input(std::string_view text);
    void close_input();

    // Makes reads of standard output (and of a piped error output) return at
    // once when nothing is waiting.
    void set_output_nonblocking();
    // Up to max bytes of standard output; empty when nothing is waiting, at
    // the end of the output, or on a read error.
    std::string read_output(size_t max);
    // The same for the error output, when it is piped.
    std::string read_error(size_t max);
    // Waits until standard output has something to read (or has ended), at
    // most limit; true when it has.
    bool wait_output(std::chrono::milliseconds limit);
    // The same for the error output, when it is piped.
    bool wait_error(std::chrono::milliseconds limit);
    // Everything until the end of the output (blocking).
    std::string read_output_to_end();

private:
    // The host's handles and pipes.
    struct Handles;
    std::unique_ptr<Handles> _h;
    std::optional<int> _status;
};

// Runs a program with no standard input to its end and captures its standard
// output (with its error output merged in, or discarded).
// A command that has not ended by the deadline is killed and reported as
// timed out with what it printed so far.
struct CommandResult {
    int status = 0;
    std::string output;
    bool timed_out = false;
};
inline constexpr std::chrono::milliseconds kCommandDeadline{10000};
CommandResult run_command(const std::filesystem::path& executable, const std::vector<std::string>& args,
                          bool merge_stderr, std::chrono::milliseconds deadline = kCommandDeadline);

}  // namespace lumaro
