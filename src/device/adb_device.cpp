#include "device/adb_device.h"

#include <chrono>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "device/host.h"
#include "device/io_command.h"
#include "device/process.h"
#include "device/text.h"
#include "model/log.h"

namespace lumaro {

namespace {

using namespace std::chrono_literals;

constexpr auto kShellStartWait = 200ms;  // before the shell's first output is read
constexpr auto kReplyWait = 100ms;       // after a command, and between read tries
constexpr int kReadTries = 3;
constexpr size_t kReadSize = 1024;
constexpr auto kExitWait = 200ms;
constexpr auto kWriteGap = 100ms;        // between the two words of a wide write
constexpr std::string_view kSummaryCommand = "cat /sys/kernel/debug/regulator/regulator_summary\n";

std::filesystem::path adb_path(const std::filesystem::path& program_dir) {
    return program_dir / host::kToolDir / host::kAdbExecutable;
}

void pause(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }

}  // namespace

AdbDevice::AdbDevice(std::filesystem::path program_dir) : _adb(adb_path(program_dir)) {}

AdbDevice::~AdbDevice() {
    try {
        Disconnect();
    } catch (...) {
        // The shell is killed with its handle below.
    }
}

std::string AdbDevice::serial() const {
    std::lock_guard lock(_lock);
    return _serial;
}

std::vector<std::string> AdbDevice::ListDevices(const std::filesystem::path& program_dir) {
    CommandResult result;
    try {
        result = run_command(adb_path(program_dir), {"devices"}, false);
    } catch (const std::system_error& e) {
        throw AdbFailure(e.what());
    }
    if (result.status != 0) throw AdbFailure::from_bytes(result.output);

    std::vector<std::string> serials;
    for (std::string_view line : split_lines(trim_right(result.output))) {
        size_t tab = line.find('\t');
        if (tab == std::string_view::npos) continue;
        // Only boards ready for use: a "no permissions (...)" state carries
        // a link with "device" in it, so the whole state is compared.
        if (trim(line.substr(tab + 1)) != "device") continue;
        serials.push_back(drop_invalid_utf8(line.substr(0, tab)));
    }
    return serials;
}

bool AdbDevice::DoRoot() {
    std::lock_guard lock(_lock);
    CommandResult result;
    try {
        result = run_command(_adb, {"-s", _serial, "root"}, true);
    } catch (const std::system_error& e) {
        throw AdbFailure(e.what());
    }
    if (result.status != 0) {
        LOG_DEBUG("device into root failed,ret={},err={}", result.status, drop_invalid_utf8(result.output));
        return false;
    }
    return true;
}

void AdbDevice::CheckIO() {
    std::lock_guard lock(_lock);
    CommandResult result;
    try {
        result = run_command(_adb, {"-s", _serial, "shell", "io"}, true);
    } catch (const std::system_error& e) {
        throw AdbFailure(e.what());
    }
    // 127 is the shell's status for a command it cannot find; any other
    // status (a usage message ends with 1) means `io` is there.
    if (result.status == 127) {
        LOG_DEBUG("no found io command in the shell");
        throw AdbFailure("io not found");
    }
}

bool AdbDevice::Connect(const std::string& serial) {
    {
        std::lock_guard lock(_lock);
        _serial = serial;
    }
    bool rooted = DoRoot();
    CheckIO();

    std::lock_guard lock(_lock);
    try {
        _shell = std::make_unique<ChildProcess>(ProcessOptions{
            _adb, {"-s", _serial, "shell"}, Stream::Pipe, Stream::Pipe,
            host::kShellMergesStderr ? Stream::ToStdout : Stream::Null});
        _shell->set_output_nonblocking();
    } catch (const std::system_error& e) {
        _shell.reset();
        throw AdbFailure(e.what());
    }
    _has_shell = true;

    // A root shell that prints a prompt shows "#"; a shell without prompt
    // prints nothing, and then only adb root's status tells.
    pause(kShellStartWait);
    std::string first = _shell->read_output(kReadSize);
    if (!first.empty() && first.find('#') == std::string::npos) throw AdbFailure("root failed");
    if (first.empty() && !rooted) throw AdbFailure("root failed");
    return true;
}

int64_t AdbDevice::IoRead(uint32_t address, unsigned length) {
    if (!_has_shell) return -1;
    std::lock_guard lock(_lock);
    if (!_shell) return -1;
    try {
        if (length < 1 || length > 4) throw std::invalid_argument("unsupported read length " + std::to_string(length));
        // Output nobody read (a reply that came too late, an old board's echo
        // of earlier writes) must not be taken for this reply.
        while (!_shell->read_output(kReadSize).empty()) {
        }
        _shell->write_input(io_read_command(address, length) + "\n");

        pause(kReplyWait);
        std::string reply;
        for (int attempt = 0; attempt < kReadTries && reply.empty(); ++attempt) {
            reply = _shell->read_output(kReadSize);
            if (reply.empty()) pause(kReplyWait);
        }
        if (reply.empty()) throw AdbFailure("read timeout");

        std::optional<std::string> digits = io_reply_digits(reply, address);
        if (!digits) throw AdbFailure("read fail");
        return static_cast<int64_t>(reverse_bytes(parse_io_digits(*digits, length), length));
    } catch (const AdbFailure&) {
        throw;
    } catch (const std::exception& e) {
        throw AdbFailure(e.what());
    }
}

bool AdbDevice::IoWrite(uint32_t address, uint64_t value, unsigned width) {
    if (!_has_shell) return false;
    std::lock_guard lock(_lock);
    if (!_shell) return false;
    try {
        bool first = true;
        for (const std::string& command : io_write_commands(address, value, width)) {
            if (!first) pause(kWriteGap);
            first = false;
            _shell->write_input(command + "\n");
        }
    } catch (const std::system_error& e) {
        throw AdbFailure(e.what());
    }
    return true;
}

void AdbDevice::drop_shell() {
    _has_shell = false;
    _shell.reset();  // kills the process if it still runs
    _serial.clear();
}

bool AdbDevice::Disconnect() {
    if (!_has_shell) return false;
    std::lock_guard lock(_lock);
    if (!_shell) return false;

    if constexpr (host::kDisconnectKeepsStuckShell) {
        try {
            _shell->write_input("exit\n");
        } catch (const std::system_error&) {
            drop_shell();
            return false;
        }
        if (!_shell->wait_for(kExitWait))
            throw AdbFailure("timed out after 0.2 seconds waiting for the shell to exit");
        drop_shell();
        return true;
    } else {
        std::optional<AdbFailure> failure;
        try {
            _shell->write_input("exit\n");
            if (!_shell->wait_for(kExitWait)) failure.emplace();
        } catch (const std::system_error& e) {
            failure.emplace(e.what());
        }
        drop_shell();
        if (failure) throw *failure;
        return true;
    }
}

std::shared_ptr<RegulatorTree> AdbDevice::GetPowerTree() {
    if (!_has_shell) return nullptr;
    std::lock_guard lock(_lock);
    if (!_shell) return nullptr;
    while (!_shell->read_output(kReadSize).empty()) {
    }
    try {
        _shell->write_input(kSummaryCommand);
    } catch (const std::system_error& e) {
        throw AdbFailure(e.what());
    }
    pause(kReplyWait);
    std::string reply = collect_reply([&] { return _shell->read_output(kReadSize); }, [] { pause(kReplyWait); },
                                      kReadSize);
    return create_regulator_summary_tree(reply);
}

}  // namespace lumaro
