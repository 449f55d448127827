#pragma once
// A board reached over the Android Debug Bridge: one `adb shell` kept open,
// fed the board's `io` command. adb is <program dir>/bin/linux/adb.
#include <atomic>
#include <chrono>
#include <functional>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/device.h"
#include "device/shell_frame.h"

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

    // Becomes root, starts the shell and checks for `io` with its first
    // command; Connect ends when that command's end marker comes. Throws
    // AdbFailure: "io not found" (no shell kept), "root failed: <why>" (the
    // shell stays attached: HasConnected is true until Disconnect), adb's own
    // error ("error: device offline"), or the system's text.
    bool Connect(const std::string& serial) override;
    bool HasConnected() const override { return _has_shell.load(); }
    int64_t IoRead(uint32_t address, unsigned length = 4) override;
    // Every read in one write to the shell, each framed by its own marker.
    void IoReadEach(std::span<const uint32_t> addresses, const WordSink& each) override;
    bool IoWrite(uint32_t address, uint64_t value, unsigned width = 4) override;
    // A shell that does not end within 0.2 s after "exit" raises the time-out
    // and stays attached, so Disconnect can be tried again.
    bool Disconnect() override;
    std::shared_ptr<RegulatorTree> GetPowerTree() override;
    // Read with `cat`; on an old board's terminal the prompt and the echo of
    // the command are taken off. A reply that came whole within the grace
    // after its deadline counts, marked late.
    std::optional<BoardFile> ReadBoardFile(std::string_view path) override;

    std::string serial() const;

    static LineFields split_line_field(std::string_view line) { return lumaro::split_line_field(line); }
    static std::shared_ptr<RegulatorTree> create_regulator_summary_tree(std::string_view text) {
        return lumaro::create_regulator_summary_tree(text);
    }

    // How long a reply may take, and what its failures say.
    struct Exchange {
        std::chrono::milliseconds limit;  // for each reply, from the one before (or from sending)
        std::string_view timeout_text;    // starts the failure when a reply is late or missing
        // Says what was missing of a reply cut short (none: the time-out text alone).
        std::function<std::string(std::string_view partial)> incomplete;
        // A reply that came whole within the grace after its deadline is
        // handed on, marked late, instead of failing: a guard's reading.
        bool late_is_data = false;
        // The most the replies may hold, far above what any board prints:
        // a board (or something posing as one) that sends more is cut off
        // rather than read into memory for as long as the deadline allows.
        size_t max_bytes = kMaxReplyBytes;
        std::string_view what = "the board's reply";  // names the reply in that failure
    };
    static constexpr size_t kMaxReplyBytes = 1 << 20;      // `io` reads and writes, a batch of them
    static constexpr size_t kMaxBoardFileBytes = 4 << 20;  // a file of the board's: a claims list, the summary

private:
    // `adb root`, with the lock held; false when the board refused.
    bool DoRoot();
    // Starts `adb shell` and learns in its first exchange whether `io` is
    // there (or throws) and whether the shell runs as root; none when the
    // shell cannot tell. io_body: the reply to the `io` check.
    std::optional<bool> start_shell(std::string& io_body);
    void drop_shell();
    // Sends every command, framed, in one write and hands each reply to
    // each() in order. Throws AdbFailure when a reply is late (with both
    // times), when none comes (the link is let go of), or when the shell ends.
    // False when the write failed with ignored_write_error (a system error
    // code that means "no reply, and no failure").
    bool run_framed(std::span<const std::string> commands, const Exchange& exchange,
                    const std::function<void(size_t, FramedReply&)>& each,
                    std::optional<int> ignored_write_error = std::nullopt);
    // Throws when the shell has ended (the link to the board dropped), after
    // letting go of it: the device is no longer connected.
    void check_shell_alive();
    // What the board said on its error output since the last call.
    std::string take_shell_errors();
    // Output nobody read (a reply that came too late) must not be taken for
    // the next reply.
    void drain_shell();
    // Why the link dropped, as adb sees the board now.
    std::string board_gone_reason();

    std::filesystem::path _adb;
    std::string _serial;
    // Not reentrant: every exchange takes it once, from sending to reading.
    mutable std::mutex _lock;
    std::unique_ptr<ChildProcess> _shell;
    ShellFrames _frames;
    std::string _received;      // shell output not yet taken by a reply
    std::string _shell_errors;  // what the shell itself said on its error output
    bool _starting = false;     // Connect waits for the shell's first marker
    bool _terminal = false;     // the shell echoes our lines and prompts (an old board)
    std::atomic<bool> _has_shell{false};
    // Why `adb root` did not give a root shell, for the failure's text.
    std::string _root_problem;
};

}  // namespace lumaro
