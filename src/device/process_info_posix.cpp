// Linux: everything comes from /proc.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "device/process_info.h"

namespace lumaro {

namespace {

std::optional<std::string> read_proc_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The state letter of /proc/<pid>/stat; none when the process is gone.
std::optional<char> process_state(ProcessId pid) {
    auto stat = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return std::nullopt;
    size_t close = stat->rfind(')');
    if (close == std::string::npos || close + 2 >= stat->size()) return std::nullopt;
    return (*stat)[close + 2];
}

bool has_ended(ProcessId pid) {
    auto state = process_state(pid);
    return !state || *state == 'Z' || *state == 'X';
}

// The inodes of the sockets listening on port, from the kernel's tables
// ("sl local_address rem_address st ... inode"; state 0A is LISTEN).
std::optional<std::set<std::string>> listening_inodes(uint16_t port) {
    char port_hex[8];
    std::snprintf(port_hex, sizeof port_hex, "%04X", port);
    std::set<std::string> inodes;
    bool readable = false;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        if (!in) continue;
        readable = true;
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
                  inode))
                continue;
            size_t colon = local.rfind(':');
            if (state != "0A" || colon == std::string::npos || local.substr(colon + 1) != port_hex) continue;
            inodes.insert(inode);
        }
    }
    if (!readable) return std::nullopt;
    return inodes;
}

}  // namespace

ProcessId own_process_id() { return ::getpid(); }

std::optional<std::string> process_command_line(ProcessId pid) {
    if (pid <= 0 || has_ended(pid)) return std::nullopt;
    auto cmdline = read_proc_file("/proc/" + std::to_string(pid) + "/cmdline");
    if (!cmdline || cmdline->empty()) return std::nullopt;
    return cmdline;
}

std::optional<uint64_t> process_start_time(ProcessId pid) {
    if (pid <= 0 || has_ended(pid)) return std::nullopt;
    auto stat = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return std::nullopt;
    // The name in parentheses may hold blanks; the fields after it start
    // with the state, field 3.
    size_t close = stat->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat->substr(close + 1));
    std::string field;
    for (int number = 3; number <= 22; ++number)
        if (!(fields >> field)) return std::nullopt;
    uint64_t ticks = 0;
    auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), ticks);
    if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
    return ticks;
}

bool process_runs(ProcessId pid, const std::filesystem::path& executable) {
    if (pid <= 0 || has_ended(pid)) return false;
    const std::string proc = "/proc/" + std::to_string(pid);
    struct stat owner {}, running {}, ours {};
    // /proc/PID/exe leads to the file the process runs, even one renamed
    // since; only its owner (or root) may follow it.
    if (::stat(proc.c_str(), &owner) != 0 || owner.st_uid != ::geteuid()) return false;
    // A wrapper script that hands over to the real server (exec) leaves the
    // real server's file in /proc/PID/exe: there the user and the command
    // line must do.
    char head[2] = {};
    if (std::ifstream(executable, std::ios::binary).read(head, 2) && head[0] == '#' && head[1] == '!') return true;
    return ::stat((proc + "/exe").c_str(), &running) == 0 && ::stat(executable.c_str(), &ours) == 0 &&
           running.st_dev == ours.st_dev && running.st_ino == ours.st_ino;
}

bool kill_process(ProcessId pid, std::chrono::milliseconds limit) {
    if (pid <= 0) return false;
    if (::kill(pid, SIGKILL) != 0) return errno == ESRCH;
    auto deadline = std::chrono::steady_clock::now() + limit;
    // A zombie holds no port any more: that is gone enough.
    while (!has_ended(pid)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::optional<bool> process_listens_on(ProcessId pid, uint16_t port) {
    auto inodes = listening_inodes(port);
    if (!inodes || inodes->empty()) return std::nullopt;
    std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = ::opendir(fd_dir.c_str());
    if (!dir) return std::nullopt;
    bool ours = false;
    while (dirent* entry = ::readdir(dir)) {
        char target[64];
        ssize_t n = ::readlinkat(::dirfd(dir), entry->d_name, target, sizeof target - 1);
        if (n <= 0) continue;
        std::string link(target, static_cast<size_t>(n));
        // "socket:[12345]"
        if (link.starts_with("socket:[") && link.ends_with("]") && inodes->count(link.substr(8, link.size() - 9))) {
            ours = true;
            break;
        }
    }
    ::closedir(dir);
    return ours;
}

}  // namespace lumaro
