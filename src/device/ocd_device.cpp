#include "device/ocd_device.h"

#include <chrono>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "device/host.h"
#include "device/io_command.h"
#include "device/process.h"
#include "device/telnet_client.h"
#include "device/text.h"
#include "model/log.h"

namespace lumaro {

namespace {

using namespace std::chrono_literals;

constexpr auto kReplyWait = 100ms;
constexpr auto kShutdownWait = 200ms;
constexpr auto kWriteGap = 100ms;
constexpr std::string_view kPrompt = "> ";

void pause(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }

}  // namespace

OcdDevice::OcdDevice(std::filesystem::path program_dir, uint16_t port)
    : _openocd(program_dir / host::kToolDir / host::kOcdExecutable), _port(port) {}

OcdDevice::~OcdDevice() {
    try {
        Disconnect();
    } catch (...) {
        // The server is killed with its handle below.
    }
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
    // A server left over from an earlier run would hold the port.
    if (auto pid = kill_first_process_named(host::kOcdProcessName)) LOG_DEBUG("killed openocd process {}", *pid);

    std::lock_guard lock(_lock);
    try {
        _server = std::make_unique<ChildProcess>(
            ProcessOptions{_openocd, {"-r", ascii_lower(target)}, Stream::Pipe, Stream::Null, Stream::Null});
        pause(host::kOcdStartWait);
        _telnet = std::make_unique<TelnetClient>("127.0.0.1", _port);
    } catch (const std::exception& e) {
        throw AdbFailure(e.what());
    }
    _has_telnet = true;
    return true;
}

bool OcdDevice::DoHalt() {
    std::lock_guard lock(_lock);
    if (!_telnet) throw AdbFailure("not connected");
    try {
        _telnet->read_available();
        _telnet->send("halt\n");
        // The server's greeting ends in a prompt too and may still be on its
        // way: read on until the prompt that follows the echo of our command.
        std::string answer;
        do {
            answer += _telnet->read_until(kPrompt);
        } while (answer.find("halt") == std::string::npos);
        if (ascii_lower(answer).find("timeout") != std::string::npos) throw AdbFailure("halt timeout");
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
        _telnet->read_available();
        _telnet->send(io_read_command(address, length) + "\n");
        pause(kReplyWait);
        std::string reply = _telnet->read_available();
        std::optional<std::string> digits = io_reply_digits(reply, address);
        if (!digits) throw AdbFailure("read fail");
        // The server prints the word most significant byte first.
        return static_cast<int64_t>(parse_io_digits(*digits, length));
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
        for (const std::string& command : io_write_commands(address, value, width)) {
            if (!first) pause(kWriteGap);
            first = false;
            _telnet->send(command + "\n");
        }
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
    _server.reset();  // kills the server if it still runs
    _target.clear();
    if (failure) throw *failure;
    return shut_down;
}

}  // namespace lumaro
