#include "device/ocd_device.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "device/board_word.h"
#include "device/error_tail.h"
#include "device/process.h"
#include "device/process_info.h"
#include "device/telnet_client.h"
#include "device/ocd_commands.h"
#include "device/text.h"
#include "model/chip_file.h"
#include "model/log.h"

namespace lumaro {

namespace {

using namespace std::chrono_literals;

// A register read or write is answered at once by a healthy target.
constexpr auto kRegisterLimit = 400ms;
// A write may take the server longer (a slow adapter, a target that
// retries), and its answer is the only word on whether it worked.
constexpr auto kWriteLimit = 5000ms;
constexpr auto kShutdownWait = 200ms;
constexpr auto kWriteGap = 100ms;
// Reads sent in one write: short enough for the server's input buffer.
constexpr size_t kReadBatch = 128;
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

// "answered after 450 ms; deadline 400 ms", after the server's error line
// when there is one.
std::string late_text(std::chrono::milliseconds took, std::chrono::milliseconds limit,
                      const std::optional<std::string>& error) {
    return fmt::format("{}answered after {} ms; deadline {} ms", error ? *error + "; " : "", took.count(),
                       limit.count());
}

// Runs step, raising whatever it throws as AdbFailure.
template <typename Step>
auto as_failure(Step&& step) {
    try {
        return step();
    } catch (const AdbFailure&) {
        throw;
    } catch (const std::exception& e) {
        throw AdbFailure(e.what());
    }
}

void pause(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }

std::filesystem::path resolve(const std::filesystem::path& program_dir, const std::filesystem::path& file) {
    return file.empty() || file.is_absolute() ? file : program_dir / file;
}

}  // namespace

OcdDevice::OcdDevice(std::filesystem::path program_dir, uint16_t port)
    : OcdDevice(std::move(program_dir), OcdOptions{port, {}, host::kOcdStartLimit}) {}

OcdDevice::OcdDevice(std::filesystem::path program_dir, OcdOptions options, const std::filesystem::path& temp_dir)
    : _openocd(program_dir / host::kToolDir / host::kOcdExecutable),
      _config(resolve(program_dir, options.config)),
      _dialect(options.config.empty() ? OcdDialect::Bundled : OcdDialect::Stock),
      _port(options.port),
      _telnet_port(options.port),
      _start_limit(options.start_limit),
      _record((temp_dir.empty() ? program_dir / "Temp" : temp_dir) / host::kOcdRecordFile, _openocd) {
    // A stock configuration's own telnet_port wins over ours: the server
    // listens there, and a busy port is that one.
    if (_dialect == OcdDialect::Stock) {
        if (std::optional<std::string> text = read_file_bytes(_config))
            if (std::optional<uint16_t> port = ocd_config_telnet_port(*text)) _port = _telnet_port = *port;
    }
}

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

uint16_t OcdDevice::telnet_port() const {
    std::lock_guard lock(_lock);
    return _telnet_port;
}

std::string OcdDevice::ReadCommandText(uint32_t address) const { return ocd_read_command(_dialect, address, 4); }

std::string OcdDevice::WriteCommandText(uint32_t address, uint32_t value) const {
    return ocd_write_commands(_dialect, address, value, 4).front();
}

bool OcdDevice::Connect(const std::string& target) {
    {
        std::lock_guard lock(_lock);
        _target = target;
    }
    // A server another session of ours still uses is that session's.
    if (auto owner = _record.busy_owner())
        throw AdbFailure(fmt::format("{}: another Lumaro session (process {}) is using the debugger server",
                                     kPortInUse, *owner));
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
    // A stock configuration creates its own target: the journal names that one.
    if (_dialect == OcdDialect::Stock) {
        try {
            if (std::optional<Answer> answer = exchange("targets", kWriteLimit, kSilentLimit))
                if (std::optional<std::string> current = ocd_current_target(answer->text)) _target = *current;
        } catch (const std::exception& e) {
            LOG_DEBUG("targets: {}", e.what());
        }
    }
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
    const auto deadline = Clock::now() + _start_limit;
    bool someone_else = false;
    std::string refused;
    std::optional<uint16_t> named;
    for (;;) {
        if (!_server->running()) fail_ended_server();
        // The configuration may move the port; the server names the one it
        // opened. Until it does (or when it never does) the configured port
        // is the one to try.
        if (!named) named = ocd_telnet_port(_server_errors->text());
        const uint16_t port = named.value_or(_port);
        _telnet_port = port;
        // Whoever listens must be our server: another program may hold the
        // port while ours is still starting, about to fail on it. We do not
        // knock on that program's door (its own sessions would see each
        // knock); ours will either end or take over the port.
        someone_else = process_listens_on(_server->pid(), port) == false;
        if (!someone_else) {
            try {
                auto telnet = std::make_unique<TelnetClient>("127.0.0.1", port, kConnectLimit);
                someone_else = process_listens_on(_server->pid(), port) == false;
                if (!someone_else && _server->running()) {
                    // A debugger server greets with its prompt. Whatever
                    // holds the port and stays silent is not one that
                    // will answer our commands.
                    const auto greeting_deadline = std::max(deadline, Clock::now() + kLeastGreetingWait);
                    if (!await_greeting(*telnet, greeting_deadline)) {
                        if (!_server->running()) fail_ended_server();
                        throw AdbFailure(fmt::format("the program on port {} did not greet in time", port));
                    }
                    if (!_server->running()) fail_ended_server();
                    _telnet = std::move(telnet);
                    LOG_DEBUG("connected to the debugger server on port {}", port);
                    // A wrapper script may have handed over to the real server
                    // by now: note the command line that runs from here on.
                    _record.save(_server->pid());
                    return;
                }
            } catch (const std::system_error& e) {
                refused = e.what();
            }
        }
        if (Clock::now() >= deadline) {
            if (someone_else)
                throw AdbFailure(fmt::format("{}: another program listens on 127.0.0.1:{}", kPortInUse, port));
            throw AdbFailure(fmt::format("the debugger server did not open port {} within {} ms ({})", port,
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
    _sent.clear();
    _received.clear();
    if (!_server) return;
    const ProcessId pid = _server->pid();
    _server->kill();  // and reaps it
    _server_errors.reset();
    _server.reset();
    _record.forget(pid);
}

void OcdDevice::send_commands(const std::vector<std::string>& commands, std::chrono::milliseconds limit) {
    // A link to a server that has gone may still take our bytes (a child of
    // it holding the socket); nothing would ever answer them.
    ensure_server_runs();
    if (_sent.empty()) {
        // Whatever waits now answers nobody (a greeting, a log line).
        _received.clear();
        _telnet->read_available();
    }
    // Whole lines, "\n" alone: a line end split over two writes would run
    // an extra empty command.
    std::string lines;
    for (const std::string& command : commands) lines += command + "\n";
    _telnet->send(lines);
    for (const std::string& command : commands) _sent.push_back({command, limit});
    _due_since = Clock::now();
}

bool OcdDevice::skip_owed(size_t count) {
    for (; count > 0; --count)
        if (!take_answer(kSilentLimit)) return false;
    return true;
}

std::optional<OcdDevice::Answer> OcdDevice::take_answer(std::chrono::milliseconds grace) {
    const Sent& sent = _sent.front();
    const auto deadline = _due_since + sent.limit + grace;
    for (;;) {
        if (std::optional<size_t> end = ocd_answer_end(_received, sent.command)) {
            const auto now = Clock::now();
            Answer answer{std::string(ocd_answer(std::string_view(_received).substr(0, *end), sent.command)),
                          std::chrono::duration_cast<std::chrono::milliseconds>(now - _due_since), sent.limit};
            _received.erase(0, *end);
            _sent.pop_front();
            _due_since = now;
            return answer;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms) {
            // Time is up; what has come by now still counts.
            std::string waiting = _telnet->read_available();
            if (waiting.empty()) return std::nullopt;
            _received += waiting;
            continue;
        }
        _received += _telnet->read_some(left);
        if (_received.size() > kMaxReplyBytes) {
            // A server that floods us is not one to wait for.
            _received.clear();
            drop_server();
            throw AdbFailure::oversized("the debugger server's reply", kMaxReplyBytes);
        }
    }
}

std::optional<OcdDevice::Answer> OcdDevice::exchange(const std::string& command, std::chrono::milliseconds limit,
                                                     std::chrono::milliseconds grace) {
    const size_t owed = _sent.size();
    send_commands({command}, limit);
    if (!skip_owed(owed)) return std::nullopt;
    return take_answer(grace);
}

uint64_t OcdDevice::read_value(const std::optional<Answer>& answer, uint32_t address, unsigned length) {
    if (!answer) {
        drop_server();
        throw AdbFailure("read fail: the debugger server stopped answering");
    }
    std::optional<std::string> error = ocd_error_line(answer->text);
    if (answer->late()) throw AdbFailure("read fail: " + late_text(answer->took, answer->limit, error));
    if (error) throw AdbFailure("read fail: " + *error);
    std::optional<uint64_t> value = ocd_read_value(_dialect, answer->text, address, length);
    if (!value) {
        std::string detail = ocd_failure_detail(answer->text);
        throw AdbFailure(detail.empty() ? "read fail" : "read fail: " + detail);
    }
    return *value;
}

bool OcdDevice::DoHalt() {
    std::lock_guard lock(_lock);
    if (!_telnet) throw NotConnected();
    as_failure([&] {
        // OpenOCD gives up on the target itself; past our limit the halt's
        // answer stays owed and the next exchange reads it first.
        std::optional<Answer> answer = exchange("halt", kHaltLimit, 0ms);
        if (!answer)
            throw AdbFailure(fmt::format("halt timeout: the debugger server did not answer within {} s",
                                         std::chrono::duration_cast<std::chrono::seconds>(kHaltLimit).count()));
        // A refusal comes at once and is no time-out: no target, a target
        // never examined, an error.
        if (auto failure = ocd_halt_failure(answer->text))
            throw AdbFailure((ocd_halt_timed_out(*failure) ? "halt timeout: " : "halt failed: ") + *failure);
    });
    return true;
}

int64_t OcdDevice::IoRead(uint32_t address, unsigned length) {
    if (!_has_telnet) return -1;
    std::lock_guard lock(_lock);
    if (!_telnet) return -1;
    return as_failure([&] {
        if (length < 1 || length > 4) throw std::invalid_argument("unsupported read length " + std::to_string(length));
        const std::string command = ocd_read_command(_dialect, address, length);
        return static_cast<int64_t>(read_value(exchange(command, kRegisterLimit, kSilentLimit), address, length));
    });
}

void OcdDevice::IoReadEach(std::span<const uint32_t> addresses, const WordSink& each) {
    if (!_has_telnet) throw NotConnected(fmt::format("reading {} words", addresses.size()));
    std::lock_guard lock(_lock);
    if (!_telnet) throw NotConnected(fmt::format("reading {} words", addresses.size()));
    for (size_t first = 0; first < addresses.size(); first += kReadBatch) {
        std::span<const uint32_t> batch = addresses.subspan(first, std::min(kReadBatch, addresses.size() - first));
        as_failure([&] {
            std::vector<std::string> commands;
            for (uint32_t address : batch) commands.push_back(ocd_read_command(_dialect, address, 4));
            const size_t owed = _sent.size();
            send_commands(commands, kRegisterLimit);
            if (!skip_owed(owed)) {
                drop_server();
                throw AdbFailure("read fail: the debugger server stopped answering");
            }
        });
        // A failure leaves the rest of the batch owed: the next exchange
        // reads those answers before its own.
        for (size_t i = 0; i < batch.size(); ++i) {
            uint64_t value = as_failure([&] { return read_value(take_answer(kSilentLimit), batch[i], 4); });
            each(first + i, static_cast<uint32_t>(value));
        }
    }
}

bool OcdDevice::IoWrite(uint32_t address, uint64_t value, unsigned width) {
    if (!_has_telnet) return false;
    std::lock_guard lock(_lock);
    if (!_telnet) return false;
    as_failure([&] {
        bool first = true;
        for (const std::string& command : ocd_write_commands(_dialect, address, value, width)) {
            if (!first) pause(kWriteGap);
            first = false;
            std::optional<Answer> answer = exchange(command, kWriteLimit, kSilentLimit);
            if (!answer) {
                if (!_server->running()) throw AdbFailure("write fail: the debugger server has ended");
                drop_server();
                throw AdbFailure("write fail: the debugger server stopped answering");
            }
            // `mww` says nothing when it worked; the bundled server may say
            // more, so there only an error line counts.
            std::optional<std::string> failure = ocd_error_line(answer->text);
            if (_dialect == OcdDialect::Stock && !failure) {
                std::string detail = ocd_failure_detail(answer->text);
                if (!detail.empty()) failure = detail;
            }
            if (answer->late()) throw AdbFailure("write fail: " + late_text(answer->took, answer->limit, failure));
            if (failure) throw WriteRejected("write fail: " + *failure);
        }
    });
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
