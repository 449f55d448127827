#pragma once
// Child processes with pipes, exit status, waiting with a deadline and kill,
// and finding processes by name. The host system's part lives in
// process_posix.cpp. Failures to start a process or to use its pipes are
// reported as std::system_error whose text ends in the system's message
// (for example "Permission denied").
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumaro {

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
    Stream err = Stream::Null;  // Null or ToStdout
};

// One started child process. Destroying the object closes its pipes and, if
// the process still runs, kills and reaps it, so no child outlives its owner
// and no zombie is left behind.
class ChildProcess {
public:
    // Throws std::system_error when the executable cannot be started.
    explicit ChildProcess(const ProcessOptions& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return _pid; }

    // True until the process has ended (reaps it when it has).
    bool running();
    // Waits until the process ends or the time is up; true when it ended.
    bool wait_for(std::chrono::milliseconds limit);
    // Waits without limit and gives the exit status (-N for signal N).
    int wait();
    std::optional<int> exit_status() const { return _status; }
    // SIGKILL, then reaps. Nothing happens when the process has ended.
    void kill();

    // Writes all of text to the process's standard input. Throws
    // std::system_error (for example "Broken pipe" after the process ended).
    void write_input(std::string_view text);
    void close_input();

    // Makes reads of standard output return at once when nothing is waiting.
    void set_output_nonblocking();
    // Up to max bytes of standard output; empty when nothing is waiting, at
    // the end of the output, or on a read error.
    std::string read_output(size_t max);
    // Everything until the end of the output (blocking).
    std::string read_output_to_end();

private:
    void close_fd(int& fd);

    pid_t _pid = -1;
    int _in = -1;
    int _out = -1;
    std::optional<int> _status;
};

// Runs a program with no standard input to its end and captures its standard
// output (with its error output merged in, or discarded).
struct CommandResult {
    int status = 0;
    std::string output;
};
CommandResult run_command(const std::filesystem::path& executable, const std::vector<std::string>& args,
                          bool merge_stderr);

// The current user's processes in the system's enumeration order, zombies
// left out. A process that vanishes or cannot be inspected is skipped.
struct ProcessEntry {
    pid_t pid;
    std::string name;
};
std::vector<ProcessEntry> list_user_processes();

// Kills the first of the user's processes whose name contains part (without
// regard to case) and waits briefly until it is gone. Gives its pid, if any.
std::optional<pid_t> kill_first_process_named(std::string_view part);

}  // namespace lumaro
