#pragma once
// A board reached over the Android Debug Bridge: one `adb shell` kept open,
// fed the board's `io` command. adb is <program dir>/bin/linux/adb.
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/device.h"

namespace lumaro {

class ChildProcess;

class AdbDevice final : public Device {
public:
    explicit AdbDevice(std::filesystem::path program_dir);
    // Disconnects; failures are ignored.
    ~AdbDevice() override;
    AdbDevice(const AdbDevice&) = delete;
    AdbDevice& operator=(const AdbDevice&) = delete;

    static constexpr DeviceType kType = DEVICE_ADB;
    DeviceType GetType() const override { return kType; }

    // Serial numbers of the boards adb lists in state "device", in adb's order.
    // Throws AdbFailure with adb's output when it ends with a non-zero status,
    // or with the system's text when it cannot be started.
    static std::vector<std::string> ListDevices(const std::filesystem::path& program_dir);

    // Becomes root, checks for `io`, starts the shell. Throws AdbFailure:
    // "io not found" (no shell started), "root failed" (the shell stays
    // attached: HasConnected is true until Disconnect), or the system's text.
    bool Connect(const std::string& serial) override;
    bool HasConnected() const override { return _has_shell.load(); }
    int64_t IoRead(uint32_t address, unsigned length = 4) override;
    bool IoWrite(uint32_t address, uint64_t value, unsigned width = 4) override;
    // A shell that does not end within 0.2 s after "exit" raises the time-out
    // and stays attached, so Disconnect can be tried again.
    bool Disconnect() override;
    std::shared_ptr<RegulatorTree> GetPowerTree() override;

    std::string serial() const;

    static LineFields split_line_field(std::string_view line) { return lumaro::split_line_field(line); }
    static std::shared_ptr<RegulatorTree> create_regulator_summary_tree(std::string_view text) {
        return lumaro::create_regulator_summary_tree(text);
    }

private:
    bool DoRoot();
    void CheckIO();
    void drop_shell();

    std::filesystem::path _adb;
    std::string _serial;
    // Not reentrant: every exchange takes it once, from sending to reading.
    mutable std::mutex _lock;
    std::unique_ptr<ChildProcess> _shell;
    std::atomic<bool> _has_shell{false};
};

}  // namespace lumaro
