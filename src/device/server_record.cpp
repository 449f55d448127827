#include "device/server_record.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "device/process_info.h"
#include "model/atomic_file.h"
#include "model/chip_file.h"
#include "model/log.h"

namespace lumaro {

namespace {

using namespace std::chrono_literals;

// The port goes free only once the old server is gone.
constexpr auto kEndLimit = 1000ms;

struct Owner {
    ProcessId pid = 0;
    uint64_t start_time = 0;  // tells this process from a later one with its id
};

struct Note {
    ProcessId pid = 0;
    std::optional<Owner> owner;  // none in notes written before owners were
    std::string command_line;
};

template <typename Number>
bool take_number(std::string_view& text, Number& number) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc()) return false;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    return true;
}

// A note is a line and a command line: anything larger is no note of ours.
constexpr size_t kMaxNoteBytes = 64 << 10;

// The file: "PID OWNER_PID OWNER_START_TIME" on the first line (older notes:
// "PID" alone), then the command line bytes. Only the user's own regular
// file counts: a link, or a file someone else put there, is no note.
std::optional<Note> read_note(const std::filesystem::path& file) {
    std::string why;
    std::optional<std::string> bytes = read_own_file_bytes(file, &why, kMaxNoteBytes);
    if (!bytes) {
        if (std::error_code ec; std::filesystem::exists(std::filesystem::symlink_status(file, ec)))
            LOG_DEBUG("the debugger server note {} is not taken: {}", file.string(), why);
        return std::nullopt;
    }
    std::string all = std::move(*bytes);
    size_t line_end = all.find('\n');
    if (line_end == std::string::npos) return std::nullopt;
    std::string_view first(all.data(), line_end);
    Note note;
    if (!take_number(first, note.pid) || note.pid <= 0) return std::nullopt;
    if (!first.empty()) {
        Owner owner;
        if (!first.starts_with(' ')) return std::nullopt;
        first.remove_prefix(1);
        if (!take_number(first, owner.pid) || owner.pid <= 0 || !first.starts_with(' ')) return std::nullopt;
        first.remove_prefix(1);
        if (!take_number(first, owner.start_time) || !first.empty()) return std::nullopt;
        note.owner = owner;
    }
    note.command_line = all.substr(line_end + 1);
    return note;
}

// The noted server runs still: the same command line, and (so that a
// forged note cannot aim at any other process) the user's own process of
// our server's executable.
bool still_runs(const Note& note, const std::filesystem::path& executable) {
    std::optional<std::string> now = process_command_line(note.pid);
    return now && *now == note.command_line && !executable.empty() && process_runs(note.pid, executable);
}

// The owner when it is another process that still runs.
std::optional<ProcessId> other_live_owner(const Note& note) {
    if (!note.owner || note.owner->pid == own_process_id()) return std::nullopt;
    if (process_start_time(note.owner->pid) != note.owner->start_time) return std::nullopt;
    return note.owner->pid;
}

}  // namespace

ServerRecord::ServerRecord(std::filesystem::path file, std::filesystem::path executable)
    : _file(std::move(file)), _executable(std::move(executable)) {}

void ServerRecord::save(ProcessId pid, std::optional<ProcessId> owner) {
    std::optional<std::string> command_line = process_command_line(pid);
    const ProcessId owner_pid = owner.value_or(own_process_id());
    std::optional<uint64_t> owner_start = process_start_time(owner_pid);
    if (!command_line || !owner_start) return;
    std::error_code ec;
    std::filesystem::create_directories(_file.parent_path(), ec);
    // A later Connect reads the note: half a note would name no server.
    std::ostringstream note;
    note << pid << ' ' << owner_pid << ' ' << *owner_start << '\n' << *command_line;
    std::string why;
    if (!write_file_atomically(_file, note.str(), &why))
        LOG_DEBUG("cannot note the debugger server in {}: {}", _file.string(), why);
}

void ServerRecord::forget(ProcessId pid) {
    std::optional<Note> note = read_note(_file);
    if (note && note->pid != pid) return;
    std::error_code ec;
    std::filesystem::remove(_file, ec);
}

std::optional<ProcessId> ServerRecord::busy_owner() const {
    std::optional<Note> note = read_note(_file);
    if (!note || !still_runs(*note, _executable)) return std::nullopt;
    return other_live_owner(*note);
}

std::optional<ProcessId> ServerRecord::end_leftover() {
    std::optional<Note> note = read_note(_file);
    const bool runs = note && still_runs(*note, _executable);
    if (runs && other_live_owner(*note)) return std::nullopt;
    std::error_code ec;
    std::filesystem::remove(_file, ec);
    if (!runs) return std::nullopt;
    if (!kill_process(note->pid, kEndLimit)) LOG_DEBUG("debugger server {} did not end", note->pid);
    return note->pid;
}

}  // namespace lumaro
