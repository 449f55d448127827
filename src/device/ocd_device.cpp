#include "device/ocd_device.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "device/error_tail.h"
#include "device/process.h"
#include "device/process_info.h"
#include "device/telnet_client.h"
#include "device/text.h"
#include "model/log.h"

namespace lumaro {

namespace {

using namespace std::chrono_literals;

constexpr auto kReplyWait = 100ms;
constexpr auto kShutdownWait = 200ms;
constexpr auto kWriteGap = 100ms;
// A write's answer is read when it comes soon; a later one is dropped by the
// next exchange like any other leftover.
constexpr auto kWriteAnswerLimit = 1000ms;
// Start-up: how often we knock on the port, and how long one knock may take.
constexpr auto kPollGap = 20ms;
constexpr auto kConnectLimit = 500ms;
// A server that ended has written its last words by then.
constexpr auto kLastWordsWait = 500ms;
// A server greets as soon as it accepts; this much is left for the greeting
// even when the start took nearly all of its limit.
constexpr auto kLeastGreetingWait = 1000ms;
// OpenOCD gives up on a target that does not halt after 5 s and says so; a
// server silent for twice that is not going to answer.
constexpr auto kHaltLimit = 10000ms;
// An answer missing its limit is given this much longer before the server is
// taken for stuck: a late answer means a slow target, silence a hung link.
constexpr auto kSilentLimit = 2000ms;

void pause(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }

std::filesystem::path resolve(const std::filesystem::path& program_dir, const std::filesystem::path& file) {
    return file.empty() || file.is_absolute() ? file : program_dir / file;
}

}  // namespace

OcdDevice::OcdDevice(std::filesystem::path program_dir, uint16_t port)
    : OcdDevice(std::move(program_dir), OcdOptions{port, {}, host::kOcdStartLimit}) {}

OcdDevice::OcdDevice(std::filesystem::path program_dir, OcdOptions options)
    : _openocd(program_dir / host::kToolDir / host::kOcdExecutable),
      _config(resolve(program_dir, options.config)),
      _dialect(options.config.empty() ? OcdDialect::Bundled : OcdDialect::Stock),
      _port(options.port),
      _start_limit(options.start_limit),
      _record(program_dir / host::kOcdRecordFile) {}

OcdDevice::~OcdDevice() {
    try {
        Disconnect();
    } catch (...) {
        // The server is killed with its handle below.
    }
    drop_server();
}

std::string OcdDevice::target() const {
    std::lock_guard lock(_lock);
    return _target;
}

bool OcdDevice::Connect(const std::string& target) {
    {
        std::lock_guard lock(_lock);
        _target = target;
    }
    // A server we started before and nobody ended would hold the port. Any
    // other OpenOCD is somebody else's and stays.
    if (auto pid = _record.end_leftover()) LOG_DEBUG("ended the debugger server {} left from before", *pid);

    std::lock_guard lock(_lock);
    drop_server();
    try {
        start_server(target);
        await_port();
    } catch (const AdbFailure&) {
        drop_server();
        throw;
    } catch (const std::exception& e) {
        drop_server();
        throw AdbFailure(e.what());
    }
    _has_telnet = true;
    return true;
}

void OcdDevice::start_server(const std::string& target) {
    std::vector<std::string> args;
    if (_dialect == OcdDialect::Bundled)
        args = {"-r", ascii_lower(target)};
    else
        args = {"-f", _config.string()};
    _server = std::make_unique<ChildProcess>(
        ProcessOptions{_openocd, args, Stream::Pipe, Stream::Null, Stream::Pipe});
    _server_errors = std::make_unique<ErrorTail>(*_server, "openocd");
    _record.save(_server->pid());
    LOG_DEBUG("started {} {} {} as process {}", _openocd.string(), args[0], args[1], _server->pid());
}

void OcdDevice::await_port() {
    const auto deadline = std::chrono::steady_clock::now() + _start_limit;
    bool someone_else = false;
    std::string refused;
    for (;;) {
        if (!_server->running()) fail_ended_server();
        // Whoever listens must be our server: another program may hold the
        // port while ours is still starting, about to fail on it. We do not
        // knock on that program's door (its own sessions would see each
        // knock); ours will either end or take over the port.
        someone_else = process_listens_on(_server->pid(), _port) == false;
        if (!someone_else) {
            try {
                auto telnet = std::make_unique<TelnetClient>("127.0.0.1", _port, kConnectLimit);
                someone_else = process_listens_on(_server->pid(), _port) == false;
                if (!someone_else && _server->running()) {
                    // A debugger server greets with its prompt. Whatever
                    // holds the port and stays silent is not one that
                    // will answer our commands.
                    const auto greeting_deadline = std::max(deadline, std::chrono::steady_clock::now() + kLeastGreetingWait);
                    if (!await_greeting(*telnet, greeting_deadline)) {
                        if (!_server->running()) fail_ended_server();
                        throw AdbFailure(fmt::format("the program on port {} did not greet in time", _port));
                    }
                    if (!_server->running()) fail_ended_server();
                    _telnet = std::move(telnet);
                    // A wrapper script may have handed over to the real server
                    // by now: note the command line that runs from here on.
                    _record.save(_server->pid());
                    return;
                }
            } catch (const std::system_error& e) {
                refused = e.what();
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            if (someone_else)
                throw AdbFailure(fmt::format("{}: another program listens on 127.0.0.1:{}", kPortInUse, _port));
            throw AdbFailure(fmt::format("the debugger server did not open port {} within {} ms ({})", _port,
                                         _start_limit.count(), refused));
        }
        pause(kPollGap);
    }
}

bool OcdDevice::await_greeting(TelnetClient& telnet, std::chrono::steady_clock::time_point deadline) {
    std::string received;
    while (received.find("> ") == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) return false;
        received += telnet.read_some(left);
    }
    return true;
}

void OcdDevice::ensure_server_runs() {
    if (_server && !_server->running()) throw AdbFailure("the debugger server has ended");
}

void OcdDevice::fail_ended_server() {
    int status = _server->exit_status().value_or(-1);
    _server_errors->wait_ended(kLastWordsWait);
    std::string reason = ocd_exit_reason(_server_errors->text());
    LOG_DEBUG("the debugger server ended with status {}", status);
    if (reason.find("couldn't bind telnet") != std::string::npos)
        throw AdbFailure(fmt::format("{}: {}", kPortInUse, reason));
    if (reason.empty()) reason = fmt::format("the debugger server ended with status {}", status);
    throw AdbFailure(reason);
}

void OcdDevice::drop_server() {
    _has_telnet = false;
    _telnet.reset();
    if (!_server) return;
    pid_t pid = _server->pid();
    _server->kill();  // and reaps it
    _server_errors.reset();
    _server.reset();
    _record.forget(pid);
}

std::optional<std::string> OcdDevice::exchange(const std::string& command,
                                               std::optional<std::chrono::milliseconds> limit) {
    // A link to a server that has gone may still take our bytes (a child of
    // it holding the socket); nothing would ever answer them.
    ensure_server_runs();
    // Whatever waits now answers nobody (a late reply, a greeting).
    _telnet->read_available();
    _telnet->send(command + "\n");
    const auto deadline = std::chrono::steady_clock::now() + limit.value_or(0ms);
    std::string received;
    while (!ocd_answer_complete(received, command)) {
        std::optional<std::chrono::milliseconds> left;
        if (limit) {
            left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (*left <= 0ms) {
                _unanswered_command = command;
                _unanswered = std::move(received);
                return std::nullopt;
            }
        }
        received += _telnet->read_some(left);
    }
    return std::string(ocd_answer(received, command));
}

bool OcdDevice::stays_silent() {
    const auto deadline = std::chrono::steady_clock::now() + kSilentLimit;
    while (!ocd_answer_complete(_unanswered, _unanswered_command)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) return true;
        _unanswered += _telnet->read_some(left);
    }
    return false;
}

bool OcdDevice::DoHalt() {
    std::lock_guard lock(_lock);
    if (!_telnet) throw AdbFailure("not connected");
    try {
        std::optional<std::string> answer = exchange("halt", kHaltLimit);
        if (!answer)
            throw AdbFailure(fmt::format("halt timeout: the debugger server did not answer within {} s",
                                         std::chrono::duration_cast<std::chrono::seconds>(kHaltLimit).count()));
        if (auto failure = ocd_halt_failure(*answer)) throw AdbFailure("halt timeout: " + *failure);
    } catch (const AdbFailure&) {
        throw;
    } catch (const std::exception& e) {
        throw AdbFailure(e.what());
    }
    return true;
}

int64_t OcdDevice::IoRead(uint32_t address, unsigned length) {
    if (!_has_telnet) return -1;
    std::lock_guard lock(_lock);
    if (!_telnet) return -1;
    try {
        if (length < 1 || length > 4) throw std::invalid_argument("unsupported read length " + std::to_string(length));
        const std::string command = ocd_read_command(_dialect, address, length);
        // The answer is taken as soon as the prompt after it is in; the wait a
        // read was given is its deadline.
        std::optional<std::string> received = exchange(command, kReplyWait);
        if (!received) {
            if (stays_silent()) {
                drop_server();
                throw AdbFailure("read fail: the debugger server stopped answering");
            }
            throw AdbFailure("read fail");
        }
        std::string_view answer = *received;
        if (auto error = ocd_error_line(answer)) throw AdbFailure("read fail: " + *error);
        std::optional<uint64_t> value = ocd_read_value(_dialect, answer, address, length);
        if (!value) {
            std::string detail = ocd_failure_detail(answer);
            throw AdbFailure(detail.empty() ? "read fail" : "read fail: " + detail);
        }
        return static_cast<int64_t>(*value);
    } catch (const AdbFailure&) {
        throw;
    } catch (const std::exception& e) {
        throw AdbFailure(e.what());
    }
}

bool OcdDevice::IoWrite(uint32_t address, uint64_t value, unsigned width) {
    if (!_has_telnet) return false;
    std::lock_guard lock(_lock);
    if (!_telnet) return false;
    try {
        bool first = true;
        for (const std::string& command : ocd_write_commands(_dialect, address, value, width)) {
            if (!first) pause(kWriteGap);
            first = false;
            std::optional<std::string> answer = exchange(command, kWriteAnswerLimit);
            if (!answer) {
                // No answer is an answer only from a server that still runs.
                if (!_server->running()) throw AdbFailure("write fail: the debugger server has ended");
                if (stays_silent()) {
                    drop_server();
                    throw AdbFailure("write fail: the debugger server stopped answering");
                }
                continue;
            }
            // `mww` says nothing when it worked; the bundled server may say
            // more, so there only an error line counts.
            std::optional<std::string> failure;
            if (_dialect == OcdDialect::Stock) {
                std::string detail = ocd_failure_detail(*answer);
                if (!detail.empty()) failure = detail;
            } else {
                failure = ocd_error_line(*answer);
            }
            if (failure) throw AdbFailure("write fail: " + *failure);
        }
    } catch (const AdbFailure&) {
        throw;
    } catch (const std::exception& e) {
        throw AdbFailure(e.what());
    }
    return true;
}

bool OcdDevice::Disconnect() {
    std::unique_lock lock(_lock, std::defer_lock);
    if (!_server) return false;

    bool shut_down = false;
    std::optional<AdbFailure> failure;
    if (_telnet) {
        lock.lock();
        try {
            _telnet->send("shutdown\n");
        } catch (const std::exception& e) {
            failure.emplace(e.what());
        }
        _has_telnet = false;
        _telnet.reset();
        if (!failure) {
            if (_server->wait_for(kShutdownWait))
                shut_down = true;
            else
                failure.emplace();
        }
    }
    drop_server();  // kills the server if it still runs
    _target.clear();
    if (failure) throw *failure;
    return shut_down;
}

}  // namespace lumaro
