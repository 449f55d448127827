#pragma once
// A board reached through a local OpenOCD server that we start ourselves and
// drive over telnet. Two kinds of server: the bundled one
// (<program dir>/bin/linux/openocd -r <target>), read and written with the
// board's `io` command; or, when the settings name an OpenOCD configuration,
// the same executable started as a stock OpenOCD (`-f <config>` and nothing
// else), read with `mdw` and written with `mww`.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "device/device.h"
#include "device/host.h"
#include "device/ocd_commands.h"
#include "device/server_record.h"

namespace lumaro {

class ChildProcess;
class ErrorTail;
class TelnetClient;

struct OcdOptions {
    // Where the server's telnet port is. A stock configuration must keep
    // OpenOCD's default; only tests move it.
    uint16_t port = 4444;
    // A stock OpenOCD configuration file, absolute or relative to the program
    // directory; empty for the bundled server.
    std::filesystem::path config;
    // How long the server may take to open its port.
    std::chrono::milliseconds start_limit = host::kOcdStartLimit;
};

class OcdDevice final : public Device {
public:
    static constexpr uint16_t kDefaultPort = 4444;
    // Starts the text of the failure when another program holds the port.
    static constexpr std::string_view kPortInUse = "debugger port in use";

    explicit OcdDevice(std::filesystem::path program_dir, uint16_t port = kDefaultPort);
    OcdDevice(std::filesystem::path program_dir, OcdOptions options);
    // Disconnects; failures are ignored.
    ~OcdDevice() override;
    OcdDevice(const OcdDevice&) = delete;
    OcdDevice& operator=(const OcdDevice&) = delete;

    static constexpr DeviceType kType = DEVICE_OPENOCD;
    DeviceType GetType() const override { return kType; }
    OcdDialect dialect() const { return _dialect; }

    // Ends a server that this program started earlier and left running,
    // starts a new one (for the target, or with the configuration) and
    // connects to its telnet port as soon as the server opens it. Throws
    // AdbFailure with the system's text, with the server's own error line
    // when it ended during start-up, or starting with kPortInUse when another
    // program holds the port. After a failure no server is left running.
    bool Connect(const std::string& target) override;
    // Stops the board's processor. Throws AdbFailure("halt timeout: <the
    // server's line>") when the server says the halt failed or does not
    // answer within 10 s.
    bool DoHalt();
    bool HasConnected() const override { return _has_telnet.load(); }
    int64_t IoRead(uint32_t address, unsigned length = 4) override;
    bool IoWrite(uint32_t address, uint64_t value, unsigned width = 4) override;
    // Shuts the server down. True when that went through the telnet
    // connection; false without server or connection. A server still running
    // 0.2 s later is killed and AdbFailure("unknown msg") raised.
    bool Disconnect() override;
    // The regulator summary cannot be had through the debugger: always none.
    std::shared_ptr<RegulatorTree> GetPowerTree() override { return nullptr; }

    std::string target() const;

private:
    void start_server(const std::string& target);
    void await_port();
    [[noreturn]] void fail_ended_server();
    // Whether the server's prompt came by the deadline.
    static bool await_greeting(TelnetClient& telnet, std::chrono::steady_clock::time_point deadline);
    // Throws AdbFailure when the server we started has ended.
    void ensure_server_runs();
    // Ends the server (if it still runs) and forgets it and its connection.
    void drop_server();
    // Sends command and reads its answer up to the prompt; none when the
    // prompt has not come within limit (none: no limit).
    std::optional<std::string> exchange(const std::string& command,
                                        std::optional<std::chrono::milliseconds> limit);
    // After an exchange that missed its limit: true when its answer has not
    // come a while later either (the server hangs, the link is gone). A late
    // answer is taken here and dropped.
    bool stays_silent();

    std::filesystem::path _openocd;
    std::filesystem::path _config;
    OcdDialect _dialect;
    uint16_t _port;
    std::chrono::milliseconds _start_limit;
    ServerRecord _record;
    std::string _target;
    // Not reentrant: every exchange takes it once, from sending to reading.
    mutable std::mutex _lock;
    std::unique_ptr<ChildProcess> _server;
    std::unique_ptr<ErrorTail> _server_errors;
    std::unique_ptr<TelnetClient> _telnet;
    std::atomic<bool> _has_telnet{false};
    // The last exchange that missed its limit, and what had come of its answer.
    std::string _unanswered_command;
    std::string _unanswered;
};

}  // namespace lumaro
