#include "device/adb_device.h"

#include <chrono>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <fmt/format.h>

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
// A read with no answer at all is given this much longer before the link is
// taken for gone: a late reply means a slow board, silence a hung link.
constexpr auto kSilentLimit = 2000ms;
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

namespace {

// adb's own failures and what the board printed, in one line for a message.
std::string one_line(std::string_view text) {
    std::string line;
    for (std::string_view part : split_lines(trim(text))) {
        part = trim(part);
        if (part.empty()) continue;
        if (!line.empty()) line += " | ";
        line += drop_invalid_utf8(part);
    }
    constexpr size_t kLongest = 300;
    if (line.size() > kLongest) line = line.substr(0, kLongest) + "...";
    return line;
}

CommandResult run_adb(const std::filesystem::path& adb, const std::vector<std::string>& args, bool merge_stderr) {
    CommandResult result;
    try {
        result = run_command(adb, args, merge_stderr);
    } catch (const std::system_error& e) {
        throw AdbFailure(e.what());
    }
    if (result.timed_out)
        throw AdbFailure(fmt::format("adb did not answer within {} s", kCommandDeadline.count() / 1000));
    return result;
}

// A board that refuses root still lets `adb root` end with status 0.
bool root_refused(std::string_view output) {
    return output.find("cannot run as root") != std::string_view::npos;
}

// An old board's adb shell does not pass the command's exit status on, so
// the shell prints it after `io` has run.
constexpr std::string_view kIoStatusMarker = "io-status=";
const std::string kCheckIoCommand = "io; echo io-status=$?";

std::optional<int> io_status(std::string_view output) {
    size_t at = output.rfind(kIoStatusMarker);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view digits = output.substr(at + kIoStatusMarker.size());
    int status = 0;
    size_t n = 0;
    for (; n < digits.size() && digits[n] >= '0' && digits[n] <= '9' && n < 4; ++n) status = status * 10 + (digits[n] - '0');
    if (n == 0) return std::nullopt;
    return status;
}

// A reply line that holds the address key and has ended.
bool has_whole_reply_line(std::string_view reply, const std::string& key) {
    size_t at = reply.find(key);
    return at != std::string_view::npos && reply.find('\n', at) != std::string_view::npos;
}

// What came back instead of a reply: the board's error output, or its
// standard output without the echo of our command and without prompts.
std::string unexpected_reply(std::string_view reply, std::string_view errors, std::string_view command) {
    if (!trim(errors).empty()) return one_line(errors);
    std::string kept;
    for (std::string_view line : split_lines(reply)) {
        line = trim(line);
        if (line.empty() || line.find(command) != std::string_view::npos) continue;
        if (line.back() == '#' || line.back() == '$') continue;
        kept += std::string(line) + "\n";
    }
    return one_line(kept);
}

std::string with_reason(std::string text, std::string_view reason) {
    if (!reason.empty()) text += ": " + std::string(reason);
    return text;
}

}  // namespace

std::vector<AdbDevice::Board> AdbDevice::ListBoards(const std::filesystem::path& program_dir) {
    CommandResult result = run_adb(adb_path(program_dir), {"devices"}, false);
    if (result.status != 0) throw AdbFailure::from_bytes(result.output);

    std::vector<Board> boards;
    for (std::string_view line : split_lines(trim_right(result.output))) {
        size_t tab = line.find('\t');
        if (tab == std::string_view::npos) continue;
        // The state may hold blanks: "no permissions (...); see [...]".
        boards.push_back({drop_invalid_utf8(line.substr(0, tab)), drop_invalid_utf8(trim(line.substr(tab + 1)))});
    }
    return boards;
}

std::map<std::string, std::string> AdbDevice::BoardModels(const std::filesystem::path& program_dir) {
    std::map<std::string, std::string> models;
    // The long listing pads the serial with blanks instead of a tab, and its
    // state may hold blanks too: only the serial and the "model:" word are
    // taken from it.
    CommandResult result = run_adb(adb_path(program_dir), {"devices", "-l"}, false);
    if (result.status != 0) return models;
    for (std::string_view line : split_lines(trim_right(result.output))) {
        line = trim(line);
        const size_t at = line.find(" model:");
        if (at == std::string_view::npos) continue;
        const std::string_view rest = line.substr(at + 7);
        models[drop_invalid_utf8(line.substr(0, line.find_first_of(" \t")))] =
            drop_invalid_utf8(rest.substr(0, rest.find(' ')));
    }
    return models;
}

std::vector<std::string> AdbDevice::ListDevices(const std::filesystem::path& program_dir) {
    std::vector<std::string> serials;
    // Only boards ready for use: a "no permissions (...)" state carries a
    // link with "device" in it, so the whole state is compared.
    for (Board& board : ListBoards(program_dir))
        if (board.state == "device") serials.push_back(std::move(board.serial));
    return serials;
}

bool AdbDevice::DoRoot() {
    std::lock_guard lock(_lock);
    CommandResult result = run_adb(_adb, {"-s", _serial, "root"}, true);
    _root_problem.clear();
    if (result.status != 0 || root_refused(result.output)) {
        LOG_DEBUG("device into root failed,ret={},err={}", result.status, drop_invalid_utf8(result.output));
        _root_problem = one_line(result.output);
        return false;
    }
    return true;
}

void AdbDevice::CheckIO() {
    std::lock_guard lock(_lock);
    CommandResult result = run_adb(_adb, {"-s", _serial, "shell", kCheckIoCommand}, true);
    std::optional<int> status = io_status(result.output);
    if (!status) {
        // The command never ran on the board: adb said why ("error: device offline").
        if (result.status != 0)
            throw AdbFailure(with_reason(fmt::format("adb shell failed with status {}", result.status),
                                         one_line(result.output)));
        status = result.status;
    }
    // 127 is the shell's status for a command it cannot find; any other
    // status (a usage message ends with 1) means `io` is there.
    if (*status == 127) {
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
        _shell = std::make_unique<ChildProcess>(
            ProcessOptions{_adb, {"-s", _serial, "shell"}, Stream::Pipe, Stream::Pipe,
                           host::kShellMergesStderr ? Stream::ToStdout : Stream::Pipe});
        _shell->set_output_nonblocking();
    } catch (const std::system_error& e) {
        _shell.reset();
        throw AdbFailure(e.what());
    }
    _has_shell = true;

    // A root shell that prints a prompt shows "#"; a shell without prompt
    // prints nothing, and then only adb root's answer tells.
    pause(kShellStartWait);
    std::string first = _shell->read_output(kReadSize);
    if (first.empty()) check_shell_alive();
    if (!first.empty() && first.find('#') == std::string::npos)
        throw AdbFailure(with_reason("root failed", _root_problem.empty() ? one_line(first) : _root_problem));
    if (first.empty() && !rooted) throw AdbFailure(with_reason("root failed", _root_problem));
    return true;
}

std::string AdbDevice::take_shell_errors() {
    std::string errors;
    for (std::string piece; !(piece = _shell->read_error(kReadSize)).empty();) errors += piece;
    return errors;
}

void AdbDevice::check_shell_alive() {
    if (_shell->running()) return;
    std::string said = take_shell_errors();
    for (std::string piece; !(piece = _shell->read_output(kReadSize)).empty();) said += piece;
    int status = _shell->exit_status().value_or(-1);
    drop_shell();
    throw AdbFailure(with_reason(fmt::format("the board's shell ended (status {})", status), one_line(said)));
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
        take_shell_errors();
        check_shell_alive();
        const std::string command = io_read_command(address, length);
        _shell->write_input(command + "\n");

        // The reply is taken as soon as its line is complete; the waits of a
        // read (one before the first look, then three tries) are its deadline.
        const std::string key = io_address_key(address);
        const auto deadline = std::chrono::steady_clock::now() + kReplyWait * (1 + kReadTries);
        std::string reply, errors;
        for (;;) {
            for (std::string piece; !(piece = _shell->read_output(kReadSize)).empty();) reply += piece;
            errors += take_shell_errors();
            if (has_whole_reply_line(reply, key)) break;
            // An error line from `io` ends the wait: no reply will follow it.
            if (errors.find('\n') != std::string::npos) break;
            auto now = std::chrono::steady_clock::now();
            if (now >= deadline) break;
            if (!_shell->running()) check_shell_alive();
            _shell->wait_output(std::min(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now),
                                         std::chrono::milliseconds(10)));
        }
        if (reply.empty() && errors.empty()) {
            check_shell_alive();
            if (stays_silent()) {
                drop_shell();
                throw AdbFailure("read timeout: the board stopped answering");
            }
            throw AdbFailure("read timeout");
        }
        std::optional<std::string> digits = io_reply_digits(reply, address);
        if (!digits) throw AdbFailure(with_reason("read fail", unexpected_reply(reply, errors, command)));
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
    check_shell_alive();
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

bool AdbDevice::stays_silent() {
    const auto deadline = std::chrono::steady_clock::now() + kSilentLimit;
    for (;;) {
        // What comes now answers nobody; the next exchange would drain it anyway.
        if (!_shell->read_output(kReadSize).empty() || !take_shell_errors().empty()) return false;
        if (!_shell->running()) return false;  // check_shell_alive says why, next time
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return true;
        _shell->wait_output(std::min(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now),
                                     std::chrono::milliseconds(10)));
    }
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
    take_shell_errors();
    check_shell_alive();
    try {
        _shell->write_input(kSummaryCommand);
    } catch (const std::system_error& e) {
        throw AdbFailure(e.what());
    }
    pause(kReplyWait);
    std::string reply = collect_reply([&] { return _shell->read_output(kReadSize); }, [] { pause(kReplyWait); },
                                      kReadSize);
    auto tree = create_regulator_summary_tree(reply);
    // The board's own reason ("Permission denied", no debugfs) is worth more
    // than an empty tree.
    if (!tree) {
        // No answer at all: the link to the board may just have dropped,
        // and the shell ends a moment later.
        if (reply.empty()) _shell->wait_for(kExitWait);
        check_shell_alive();
        std::string errors = take_shell_errors();
        std::string why = unexpected_reply(reply, errors, kSummaryCommand.substr(0, kSummaryCommand.size() - 1));
        if (!why.empty()) throw AdbFailure(why);
    }
    return tree;
}

}  // namespace lumaro
