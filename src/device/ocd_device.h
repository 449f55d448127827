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
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/device.h"
#include "device/host.h"
#include "device/ocd_commands.h"
#include "device/server_record.h"

namespace lumaro {

class ChildProcess;
class ErrorTail;
class TelnetClient;

struct OcdOptions {
    // Where the server's telnet port is, unless the server names another on
    // its error output (a stock configuration may move it).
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
    // The most one reply of the server may hold, far above any real one.
    static constexpr size_t kMaxReplyBytes = 1 << 20;

    explicit OcdDevice(std::filesystem::path program_dir, uint16_t port = kDefaultPort);
    // temp_dir: the program's temporary folder, where the server we start is
    // noted; empty for Temp in the program directory.
    OcdDevice(std::filesystem::path program_dir, OcdOptions options, const std::filesystem::path& temp_dir = {});
    // Disconnects; failures are ignored.
    ~OcdDevice() override;
    OcdDevice(const OcdDevice&) = delete;
    OcdDevice& operator=(const OcdDevice&) = delete;

    static constexpr DeviceType kType = DEVICE_OPENOCD;
    DeviceType GetType() const override { return kType; }
    OcdDialect dialect() const { return _dialect; }

    // Ends a server that this program started earlier and left running,
    // starts a new one (for the target, or with the configuration) and
    // connects to its telnet port as soon as the server opens it: the port
    // the server names on its error output, or else the configured one.
    // Throws AdbFailure with the system's text, with the server's own error
    // line when it ended during start-up, or starting with kPortInUse when
    // another program holds the port or another session of this program
    // runs the recorded server. After a failure no server of ours is left
    // running.
    bool Connect(const std::string& target) override;
    // Stops the board's processor. Throws AdbFailure("halt timeout: <the
    // server's line>") when the server says the target did not halt in time
    // or does not answer within 10 s, AdbFailure("halt failed: <the server's
    // line>") when it refuses the halt.
    bool DoHalt();
    bool HasConnected() const override { return _has_telnet.load(); }
    // Every answer is read up to the server's prompt. An answer not complete
    // within its deadline is a failure ("read fail: answered after N ms;
    // deadline M ms"), and a server silent for a while longer is ended
    // ("read fail: the debugger server stopped answering"). Writes likewise,
    // with "write fail"; any error line in a write's answer fails it.
    int64_t IoRead(uint32_t address, unsigned length = 4) override;
    // Sends the reads in batches, each batch in one write, and reads the
    // answers in order, each due within a read's deadline of the one before.
    // each() must not use this device: the batch's answers are still coming.
    void IoReadEach(std::span<const uint32_t> addresses, const WordSink& each) override;
    bool IoWrite(uint32_t address, uint64_t value, unsigned width = 4) override;
    // Shuts the server down. True when that went through the telnet
    // connection; false without server or connection. A server still running
    // 0.2 s later is killed and AdbFailure("unknown msg") raised.
    bool Disconnect() override;
    // The regulator summary cannot be had through the debugger: always none.
    std::shared_ptr<RegulatorTree> GetPowerTree() override { return nullptr; }
    std::string ReadCommandText(uint32_t address) const override;
    std::string WriteCommandText(uint32_t address, uint32_t value) const override;

    std::string target() const;
    // The stock configuration the server is started with; empty for the
    // bundled server.
    const std::filesystem::path& config() const { return _config; }
    // The telnet port of the last Connect: the one the server named, or the
    // configured one.
    uint16_t telnet_port() const;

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

    using Clock = std::chrono::steady_clock;
    // A command sent whose answer has not been read yet.
    struct Sent {
        std::string command;
        std::chrono::milliseconds limit;  // from the answer before it, or the sending
    };
    struct Answer {
        std::string text;  // between the echo and the prompt
        std::chrono::milliseconds took;
        std::chrono::milliseconds limit;
        bool late() const { return took > limit; }
    };
    // Sends the commands in one write. Answers still owed to earlier
    // commands, whose callers gave up on them, come before theirs.
    void send_commands(const std::vector<std::string>& commands, std::chrono::milliseconds limit);
    // Reads the answers owed to earlier callers and drops them; false when
    // one of them did not come within its limit and kSilentLimit.
    bool skip_owed(size_t count);
    // Reads the answer to the oldest command sent, up to its prompt. One
    // that misses its limit is still waited for grace longer and given as
    // late; none when it has not come by then (its command stays owed).
    std::optional<Answer> take_answer(std::chrono::milliseconds grace);
    // Sends command and reads its answer as take_answer does.
    std::optional<Answer> exchange(const std::string& command, std::chrono::milliseconds limit,
                                   std::chrono::milliseconds grace);
    // The value a read's answer gives; throws AdbFailure("read fail: ...")
    // for a missing, late or failed answer, and ends a silent server.
    uint64_t read_value(const std::optional<Answer>& answer, uint32_t address, unsigned length);

    std::filesystem::path _openocd;
    std::filesystem::path _config;
    OcdDialect _dialect;
    uint16_t _port;
    uint16_t _telnet_port;
    std::chrono::milliseconds _start_limit;
    ServerRecord _record;
    std::string _target;
    // Not reentrant: every exchange takes it once, from sending to reading.
    mutable std::mutex _lock;
    std::unique_ptr<ChildProcess> _server;
    std::unique_ptr<ErrorTail> _server_errors;
    std::unique_ptr<TelnetClient> _telnet;
    std::atomic<bool> _has_telnet{false};
    // Commands sent and not answered yet, oldest first, and the received
    // text not yet taken as an answer.
    std::deque<Sent> _sent;
    std::string _received;
    // When the oldest answer owed began to be due: at its sending, or when
    // the answer before it came.
    Clock::time_point _due_since;
};

}  // namespace lumaro
