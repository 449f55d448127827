#include "device/server_record.h"

#include <charconv>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "device/process_info.h"
#include "model/log.h"

namespace lumaro {

namespace {

using namespace std::chrono_literals;

// The port goes free only once the old server is gone.
constexpr auto kEndLimit = 1000ms;

struct Note {
    pid_t pid = 0;
    std::string command_line;
};

// The file: the process id on the first line, then the command line bytes.
std::optional<Note> read_note(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    std::string all = text.str();
    size_t line_end = all.find('\n');
    if (line_end == std::string::npos) return std::nullopt;
    Note note;
    auto [end, error] = std::from_chars(all.data(), all.data() + line_end, note.pid);
    if (error != std::errc() || end != all.data() + line_end || note.pid <= 0) return std::nullopt;
    note.command_line = all.substr(line_end + 1);
    return note;
}

}  // namespace

ServerRecord::ServerRecord(std::filesystem::path file) : _file(std::move(file)) {}

void ServerRecord::save(pid_t pid) {
    std::optional<std::string> command_line = process_command_line(pid);
    if (!command_line) return;
    std::error_code ec;
    std::filesystem::create_directories(_file.parent_path(), ec);
    std::ofstream out(_file, std::ios::binary | std::ios::trunc);
    out << pid << '\n' << *command_line;
    if (!out) LOG_DEBUG("cannot note the debugger server in {}", _file.string());
}

void ServerRecord::forget(pid_t pid) {
    std::optional<Note> note = read_note(_file);
    if (note && note->pid != pid) return;
    std::error_code ec;
    std::filesystem::remove(_file, ec);
}

std::optional<pid_t> ServerRecord::end_leftover() {
    std::optional<Note> note = read_note(_file);
    std::error_code ec;
    std::filesystem::remove(_file, ec);
    if (!note) return std::nullopt;
    std::optional<std::string> now = process_command_line(note->pid);
    if (!now || *now != note->command_line) return std::nullopt;
    if (!kill_process(note->pid, kEndLimit)) LOG_DEBUG("debugger server {} did not end", note->pid);
    return note->pid;
}

}  // namespace lumaro
