#pragma once
// A board reached over the Android Debug Bridge: one `adb shell` kept open,
// fed the board's `io` command. adb is <program dir>/bin/linux/adb.
#include <atomic>
#include <filesystem>
#include <map>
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

    // A board as `adb devices` lists it: its serial number and its state
    // ("device", "unauthorized", "offline", "no permissions (...)", ...).
    struct Board {
        std::string serial;
        std::string state;
        bool operator==(const Board&) const = default;
    };
    // Every board adb lists, in adb's order. Throws AdbFailure with adb's
    // output when it ends with a non-zero status or does not end in time, or
    // with the system's text when it cannot be started.
    static std::vector<Board> ListBoards(const std::filesystem::path& program_dir);
    // Serial to the model name `adb devices -l` gives the board; empty when
    // adb cannot say.
    static std::map<std::string, std::string> BoardModels(const std::filesystem::path& program_dir);
    // Serial numbers of the boards in state "device", in adb's order.
    static std::vector<std::string> ListDevices(const std::filesystem::path& program_dir);

    // Becomes root, checks for `io`, starts the shell. Throws AdbFailure:
    // "io not found" (no shell started), "root failed: <why>" (the shell
    // stays attached: HasConnected is true until Disconnect), adb's own error
    // ("error: device offline"), or the system's text.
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
    // After a read that got no answer at all: true when nothing at all comes
    // for a while longer either (the link hangs); a late answer is dropped.
    bool stays_silent();
    // Throws when the shell has ended (the link to the board dropped), after
    // letting go of it: the device is no longer connected.
    void check_shell_alive();
    // What the board said on its error output since the last call.
    std::string take_shell_errors();

    std::filesystem::path _adb;
    std::string _serial;
    // Not reentrant: every exchange takes it once, from sending to reading.
    mutable std::mutex _lock;
    std::unique_ptr<ChildProcess> _shell;
    std::atomic<bool> _has_shell{false};
    // Why `adb root` did not give a root shell, for the failure's text.
    std::string _root_problem;
};

}  // namespace lumaro
