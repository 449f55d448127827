#pragma once
// The error output of a long-running child, read on a thread of its own: a
// server that logs while nobody reads would stall on a full pipe. Each line
// goes to our log; the last few kilobytes are kept to explain a failure.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace lumaro {

class ChildProcess;

class ErrorTail {
public:
    // child's error output must be piped; child must outlive this object.
    // name starts each logged line.
    ErrorTail(ChildProcess& child, std::string name);
    // Stops reading (without waiting for the output to end).
    ~ErrorTail();
    ErrorTail(const ErrorTail&) = delete;
    ErrorTail& operator=(const ErrorTail&) = delete;

    // Waits until the output has ended (the child and whatever shared its
    // pipe are gone), at most limit. True when it has.
    bool wait_ended(std::chrono::milliseconds limit);
    // The last part of the output.
    std::string text() const;

private:
    void run();
    void take(std::string_view piece);

    ChildProcess& _child;
    std::string _name;
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::string _text;
    std::string _line;  // a line not ended yet, for the log
    bool _ended = false;
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

}  // namespace lumaro
