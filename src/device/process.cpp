// What is the same on every host: running a command to its end, on top of
// the host's ChildProcess.
#include <algorithm>
#include <chrono>

#include "device/process.h"

namespace lumaro {

CommandResult run_command(const std::filesystem::path& executable, const std::vector<std::string>& args,
                          bool merge_stderr, std::chrono::milliseconds limit) {
    ChildProcess child({executable, args, Stream::Null, Stream::Pipe, merge_stderr ? Stream::ToStdout : Stream::Null});
    child.set_output_nonblocking();
    CommandResult result;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Read until the output ends. A program that leaves a daemon behind (adb
    // starting its server) may never close the pipe, so its own end counts too.
    bool ready = false;  // the last wait said the pipe had something or ended
    for (;;) {
        std::string piece = child.read_output(4096);
        result.output += piece;
        if (piece.empty() && ready) {
            // The output ended: only the process itself is left to wait for.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (!child.wait_for(std::max(left, std::chrono::milliseconds(0)))) {
                child.kill();
                result.timed_out = true;
            }
            break;
        }
        if (piece.empty() && !child.running()) {
            while (!(piece = child.read_output(4096)).empty()) result.output += piece;
            break;
        }
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            child.kill();
            result.timed_out = true;
            break;
        }
        ready = false;
        if (piece.empty()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
            ready = child.wait_output(std::min(left, std::chrono::milliseconds(20)));
        }
    }
    result.status = child.wait();
    return result;
}

}  // namespace lumaro
