#pragma once
// A board reached through a local OpenOCD server that we start ourselves
// (<program dir>/bin/linux/openocd -r <target>) and drive over telnet.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "device/device.h"

namespace lumaro {

class ChildProcess;
class TelnetClient;

class OcdDevice final : public Device {
public:
    static constexpr uint16_t kDefaultPort = 4444;

    // port: where the server listens; only tests move it.
    explicit OcdDevice(std::filesystem::path program_dir, uint16_t port = kDefaultPort);
    // Disconnects; failures are ignored.
    ~OcdDevice() override;
    OcdDevice(const OcdDevice&) = delete;
    OcdDevice& operator=(const OcdDevice&) = delete;

    static constexpr DeviceType kType = DEVICE_OPENOCD;
    DeviceType GetType() const override { return kType; }

    // Kills a server left over from an earlier run, starts a new one for the
    // target and connects to it. Throws AdbFailure with the system's text.
    // When only the telnet connection fails, the server stays until Disconnect.
    bool Connect(const std::string& target) override;
    // Stops the board's processor. Throws AdbFailure("halt timeout") when the
    // server says it timed out.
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
    std::filesystem::path _openocd;
    uint16_t _port;
    std::string _target;
    // Not reentrant: every exchange takes it once, from sending to reading.
    mutable std::mutex _lock;
    std::unique_ptr<ChildProcess> _server;
    std::unique_ptr<TelnetClient> _telnet;
    std::atomic<bool> _has_telnet{false};
};

}  // namespace lumaro
