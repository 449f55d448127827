#include "device/adb_device.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "device/board_word.h"
#include "device/host.h"
#include "device/io_command.h"
#include "device/process.h"
#include "device/shell_frame.h"
#include "device/text.h"
#include "model/log.h"

namespace lumaro {

namespace {

using namespace std::chrono_literals;

// Deadlines for a whole reply, from sending (or from the reply before it in a
// batch); a stall in the middle is waited through.
constexpr auto kShellStartLimit = 5000ms;  // adb starts the shell, the shell runs the `io` check
constexpr auto kRegisterLimit = 400ms;     // one `io` read or write
constexpr auto kSummaryLimit = 8000ms;     // a PMIC read over I2C may stall the summary
constexpr size_t kReadSize = 4096;
constexpr auto kExitWait = 200ms;
// A reply that missed its deadline is given this much longer before the link
// is taken for gone: a late reply means a slow board, silence a hung link.
constexpr auto kSilentLimit = 2000ms;
// Reads per write to the shell: the replies of one batch fit in the pipes, so
// neither side waits on the other with a full pipe.
constexpr size_t kBatchSize = 128;
constexpr std::string_view kSummaryCommand = "cat /sys/kernel/debug/regulator/regulator_summary";
constexpr auto kStateLimit = 3000ms;  // adb get-state, after the shell ended

std::filesystem::path adb_path(const std::filesystem::path& program_dir) {
    return program_dir / host::kToolDir / host::kAdbExecutable;
}

std::chrono::milliseconds elapsed_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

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
    CommandResult result = run_adb(_adb, {"-s", _serial, "root"}, true);
    _root_problem.clear();
    if (result.status != 0 || root_refused(result.output)) {
        LOG_DEBUG("device into root failed,ret={},err={}", result.status, drop_invalid_utf8(result.output));
        _root_problem = one_line(result.output);
        return false;
    }
    return true;
}

std::optional<bool> AdbDevice::start_shell(std::string& io_body) {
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
    _received.clear();
    _shell_errors.clear();
    _starting = true;
    _terminal = false;

    // The shell's first exchange asks who it runs as and checks for `io`, in
    // one command line; its end marker says the shell is up, so nothing is
    // left to a fixed wait.
    const std::string check = "io";
    const std::string first_line[] = {"id -u 2>&1; " + check};
    std::optional<FramedReply> first;
    try {
        run_framed(first_line, {kShellStartLimit, "the board's shell did not start", {}},
                   [&](size_t, FramedReply& reply) { first = std::move(reply); });
    } catch (const AdbFailure&) {
        _starting = false;
        drop_shell();
        throw;
    }
    _starting = false;
    // 127 is the shell's status for a command it cannot find; any other
    // status (a usage message ends with 1) means `io` is there.
    if (first->status == 127) {
        LOG_DEBUG("no found io command in the shell");
        drop_shell();
        throw AdbFailure("io not found");
    }
    io_body = std::move(first->body);
    _terminal = io_body.find(_frames.token()) != std::string::npos;
    // The user number comes first on a line of its own (after the echo of
    // our line on a terminal); a board without `id` says "not found" there.
    for (std::string_view line : split_lines(io_body)) {
        line = trim(line);
        if (line.empty() || line.find(check) != std::string_view::npos) continue;
        if (std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; })) return line == "0";
        break;
    }
    // A terminal's prompt tells: "#" is root's.
    if (_terminal) return io_body.find('#') != std::string::npos;
    return std::nullopt;
}

bool AdbDevice::Connect(const std::string& serial) {
    std::lock_guard lock(_lock);
    _serial = serial;
    _root_problem.clear();
    std::string body;
    // A shell that is root already needs no `adb root`, which costs a round
    // trip to adbd on every Connect.
    std::optional<bool> root = start_shell(body);
    if (root.value_or(false)) return true;
    bool rooted = false;
    try {
        rooted = DoRoot();
    } catch (const AdbFailure&) {
        // adb itself failed: no connection, and no shell left behind.
        drop_shell();
        throw;
    }
    if (rooted) {
        // adbd restarted as root, and the shell went with its link.
        drop_shell();
        _serial = serial;
        root = start_shell(body);
        // Where the shell cannot tell, adb root's word is taken.
        if (root.value_or(true)) return true;
    }
    // Refused: the shell stays, for what a user may still read.
    std::string why = _root_problem;
    if (why.empty() && body.find(_frames.token()) != std::string::npos) why = unexpected_reply(body, {}, "io");
    throw AdbFailure(with_reason("root failed", why));
}

std::string AdbDevice::take_shell_errors() {
    std::string errors;
    for (std::string piece; !(piece = _shell->read_error(kReadSize)).empty();) errors += piece;
    return errors;
}

void AdbDevice::drain_shell() {
    for (std::string piece; !(piece = _shell->read_output(kReadSize)).empty();) _received += piece;
    _received.clear();
    take_shell_errors();
    _shell_errors.clear();
}

std::string AdbDevice::board_gone_reason() {
    // adb knows whether the board itself went away, or only its shell.
    CommandResult state;
    try {
        state = run_command(_adb, {"-s", _serial, "get-state"}, true, kStateLimit);
    } catch (const std::system_error&) {
        return {};
    }
    if (state.timed_out) return {};
    const std::string said = ascii_lower(state.output);
    if (said.find("offline") != std::string::npos) return "the board went offline";
    if (said.find("not found") != std::string::npos || said.find("no devices") != std::string::npos)
        return "the board disconnected";
    if (state.status == 0 && trim(state.output) != "device") return fmt::format("the board is {}", trim(state.output));
    return {};
}

void AdbDevice::check_shell_alive() {
    if (_shell->running()) return;
    std::string said = std::exchange(_shell_errors, {}) + take_shell_errors();
    // Where the error output is merged, adb's complaint ("error: device
    // 'X' not found") came with the replies and waits there, unframed.
    if constexpr (host::kShellMergesStderr) said += std::exchange(_received, {});
    for (std::string piece; !(piece = _shell->read_output(kReadSize)).empty();) said += piece;
    const int status = _shell->exit_status().value_or(-1);
    std::string why;
    if (_starting) {
        // adb could not reach the board ("error: device offline") and said why.
        why = fmt::format("adb shell failed with status {}", status);
    } else {
        why = fmt::format("the board's shell ended (status {})", status);
        if (std::string gone = board_gone_reason(); !gone.empty()) why = gone + ": " + why;
    }
    drop_shell();
    throw AdbFailure(with_reason(why, one_line(said)));
}

bool AdbDevice::run_framed(std::span<const std::string> commands, const Exchange& exchange,
                           const std::function<void(size_t, FramedReply&)>& each,
                           std::optional<int> ignored_write_error) {
    using Clock = std::chrono::steady_clock;
    drain_shell();
    check_shell_alive();
    std::vector<std::string> tokens;
    std::string batch;
    for (const std::string& command : commands) {
        batch += _frames.frame(command) + "\n";
        tokens.push_back(_frames.token());
    }
    try {
        _shell->write_input(batch);
    } catch (const std::system_error& e) {
        if (ignored_write_error && e.code().value() == *ignored_write_error) return false;
        check_shell_alive();
        throw AdbFailure(e.what());
    }
    auto receive = [&](Clock::time_point until) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        _shell->wait_output(std::clamp(left, std::chrono::milliseconds(1), std::chrono::milliseconds(50)));
        const size_t before = _received.size();
        for (std::string piece; !(piece = _shell->read_output(kReadSize)).empty();) _received += piece;
        // The adb server holds a small write back while its last one is
        // unacknowledged (Nagle), and the adb client delays that
        // acknowledgement for 40 ms unless it has something to send: the end
        // marker after a reply would wait that long. An empty line for the
        // shell gives the client something to send. Not on a terminal,
        // whose echo of it could land inside a reply.
        if (_received.size() > before && !_terminal && _received.find(tokens.back()) == std::string::npos) {
            try {
                _shell->write_input("\n");
            } catch (const std::system_error&) {
                // A shell that is gone says so at the next check.
            }
        }
        // The shell's own complaints (not the command's: those are framed).
        if (_shell_errors.size() < kReadSize) _shell_errors += take_shell_errors();
    };
    // A shell that has ended may still have answered the commands before the
    // one it ended on: those replies count. True when something was left.
    auto take_last_words = [&] {
        const size_t before = _received.size();
        for (std::string piece; !(piece = _shell->read_output(kReadSize)).empty();) _received += piece;
        return _received.size() > before;
    };
    // A reply past its bound: the rest would keep coming, so the shell goes with it.
    auto within_bound = [&] {
        if (_received.size() <= exchange.max_bytes) return;
        _received.clear();
        drop_shell();
        throw AdbFailure::oversized(exchange.what, exchange.max_bytes);
    };
    auto since = Clock::now();
    for (size_t i = 0; i < tokens.size(); ++i) {
        const auto deadline = since + exchange.limit;
        std::optional<FramedReply> reply;
        while (!(reply = take_framed_reply(_received, tokens[i])) && Clock::now() < deadline) {
            if (!_shell->running() && !take_last_words()) check_shell_alive();
            receive(deadline);
            within_bound();
        }
        if (!reply) {
            // Late, or never: a slow board answers within the grace.
            const auto grace = deadline + kSilentLimit;
            while (!(reply = take_framed_reply(_received, tokens[i])) && Clock::now() < grace) {
                if (!_shell->running() && !take_last_words()) check_shell_alive();
                receive(grace);
                within_bound();
            }
            if (reply) {
                const std::string late = fmt::format("answered after {} ms; deadline {} ms",
                                                     elapsed_since(since).count(), exchange.limit.count());
                if (!exchange.late_is_data) throw AdbFailure(fmt::format("{}: {}", exchange.timeout_text, late));
                reply->late = late;
            }
        }
        if (!reply) {
            check_shell_alive();
            const std::string partial = std::exchange(_received, {});
            drop_shell();
            if (exchange.incomplete && !trim(partial).empty()) throw AdbFailure(exchange.incomplete(partial));
            throw AdbFailure(with_reason(std::string(exchange.timeout_text),
                                         trim(_shell_errors).empty() ? "the board stopped answering"
                                                                     : one_line(_shell_errors)));
        }
        since = Clock::now();
        each(i, *reply);
    }
    return true;
}

namespace {

// A read's value from its framed reply: the row that starts with the address.
uint64_t read_value(const FramedReply& reply, uint32_t address, unsigned length, std::string_view command) {
    std::optional<std::string> digits = io_reply_digits(reply.body, address);
    if (!digits) {
        std::string why = unexpected_reply(reply.body, {}, command);
        if (why.empty() && reply.status != 0) why = fmt::format("io ended with status {}", reply.status);
        throw AdbFailure(with_reason("read fail", why));
    }
    return reverse_bytes(parse_io_digits(*digits, length), length);
}

}  // namespace

int64_t AdbDevice::IoRead(uint32_t address, unsigned length) {
    if (!_has_shell) return -1;
    std::lock_guard lock(_lock);
    if (!_shell) return -1;
    try {
        if (length < 1 || length > 4) throw std::invalid_argument("unsupported read length " + std::to_string(length));
        const std::string command[] = {io_read_command(address, length)};
        int64_t value = -1;
        run_framed(command, {kRegisterLimit, "read timeout", {}}, [&](size_t, FramedReply& reply) {
            value = static_cast<int64_t>(read_value(reply, address, length, command[0]));
        });
        return value;
    } catch (const AdbFailure&) {
        throw;
    } catch (const std::exception& e) {
        throw AdbFailure(e.what());
    }
}

void AdbDevice::IoReadEach(std::span<const uint32_t> addresses, const WordSink& each) {
    if (!_has_shell) throw NotConnected(fmt::format("reading {} words", addresses.size()));
    std::lock_guard lock(_lock);
    if (!_shell) throw NotConnected(fmt::format("reading {} words", addresses.size()));
    try {
        for (size_t start = 0; start < addresses.size(); start += kBatchSize) {
            const std::span<const uint32_t> part = addresses.subspan(start, std::min(kBatchSize, addresses.size() - start));
            std::vector<std::string> commands;
            commands.reserve(part.size());
            for (uint32_t address : part) commands.push_back(io_read_command(address, 4));
            run_framed(commands, {kRegisterLimit, "read timeout", {}}, [&](size_t i, FramedReply& reply) {
                each(start + i, static_cast<uint32_t>(read_value(reply, part[i], 4, commands[i])));
            });
        }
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
        // One word after the other: the high word only once the low one is in.
        for (const std::string& command : io_write_commands(address, value, width)) {
            const std::string line[] = {command};
            run_framed(line, {kRegisterLimit, "write timeout", {}}, [&](size_t, FramedReply& reply) {
                if (reply.status == 0) return;
                std::string why = unexpected_reply(reply.body, {}, command);
                if (why.empty()) why = fmt::format("io ended with status {}", reply.status);
                throw WriteRejected("write fail: " + why);
            });
        }
    } catch (const AdbFailure&) {
        throw;
    } catch (const std::exception& e) {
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
    std::optional<FramedReply> reply;
    std::string token;
    try {
        const std::string command[] = {std::string(kSummaryCommand)};
        auto stopped = [](std::string_view partial) {
            return fmt::format("the regulator summary stopped after {} lines", split_lines(trim(partial)).size());
        };
        if (!run_framed(
                command,
                {kSummaryLimit, "the regulator summary did not come", stopped, true, kMaxBoardFileBytes,
                 "the regulator summary"},
                [&](size_t, FramedReply& r) { reply = std::move(r); }, host::kSummaryIgnoredWriteError))
            return nullptr;
        token = _frames.token();
    } catch (const AdbFailure&) {
        throw;
    } catch (const std::exception& e) {
        throw AdbFailure(e.what());
    }
    // The board's own reason ("Permission denied", no debugfs) is worth more
    // than an empty tree.
    if (reply->status != 0) {
        std::string why = unexpected_reply(reply->body, {}, kSummaryCommand);
        throw AdbFailure(why.empty() ? fmt::format("cat ended with status {}", reply->status) : why);
    }
    std::shared_ptr<RegulatorTree> tree;
    try {
        tree = create_regulator_summary_tree(reply_output(reply->body, token));
    } catch (const std::exception& e) {
        throw AdbFailure(e.what());
    }
    if (!tree) {
        std::string why = unexpected_reply(reply->body, {}, kSummaryCommand);
        if (!why.empty()) throw AdbFailure(why);
        return tree;
    }
    tree->late = std::move(reply->late);
    return tree;
}

std::optional<BoardFile> AdbDevice::ReadBoardFile(std::string_view path) {
    // The path goes to the board's shell as it is: nothing there may be read as shell syntax.
    const bool plain = !path.empty() && std::all_of(path.begin(), path.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
               c == '_' || c == '-' || c == '*';
    });
    if (!plain) throw std::invalid_argument("not a plain board path: " + std::string(path));
    if (!_has_shell) throw NotConnected("reading " + std::string(path));
    std::lock_guard lock(_lock);
    if (!_shell) throw NotConnected("reading " + std::string(path));
    std::optional<FramedReply> reply;
    const std::string command[] = {"cat " + std::string(path)};
    auto stopped = [&](std::string_view partial) {
        return fmt::format("{} stopped after {} bytes", path, partial.size());
    };
    const std::string late = fmt::format("{} did not come", path);
    const std::string what = fmt::format("{} of the board", path);
    run_framed(command, {kSummaryLimit, late, stopped, true, kMaxBoardFileBytes, what},
               [&](size_t, FramedReply& r) { reply = std::move(r); });
    // cat's own complaints came framed with its output: the status says it.
    _shell_errors.clear();
    BoardFile file;
    file.bytes = std::string(reply_output(reply->body, _frames.token()));
    file.status = reply->status;
    file.late = std::move(reply->late);
    return file;
}

}  // namespace lumaro
