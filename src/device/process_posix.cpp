// POSIX child processes: posix_spawn with pipes whose descriptors are closed
// on exec, so a second child never holds the first one's pipes open.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "device/process.h"
#include "device/text.h"

extern char** environ;

namespace lumaro {

namespace {

[[noreturn]] void throw_errno(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw_errno(errno, "pipe");
        read = fds[0];
        write = fds[1];
    }
};

// posix_spawn's helper objects, released on every path.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
        // The child starts with default signal handling, whatever this
        // process or thread has blocked or ignored.
        sigset_t none, pipe_signal;
        sigemptyset(&none);
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &pipe_signal);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
};

// A write to a pipe whose reader has gone must fail with EPIPE instead of
// ending this program, without touching the program-wide signal handling.
void write_all_without_sigpipe(int fd, std::string_view text) {
    sigset_t pipe_signal, old_mask, pending;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &old_mask);
    sigpending(&pending);
    bool was_pending = sigismember(&pending, SIGPIPE);

    int error = 0;
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
    if (error == EPIPE && !was_pending) {
        timespec no_wait{};
        sigtimedwait(&pipe_signal, nullptr, &no_wait);
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    if (error != 0) throw_errno(error, "write to child process");
}

int decode_status(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return -WTERMSIG(raw);
    return -1;
}

std::string read_text_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

ChildProcess::ChildProcess(const ProcessOptions& options) {
    SpawnSetup setup;
    std::optional<Pipe> in, out;
    auto close_pipes = [&] {
        for (auto* p : {&in, &out}) {
            if (!*p) continue;
            ::close((*p)->read);
            ::close((*p)->write);
        }
    };

    try {
        if (options.in == Stream::Pipe) {
            in.emplace();
            posix_spawn_file_actions_adddup2(&setup.actions, in->read, 0);
        } else {
            posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
        }
        if (options.out == Stream::Pipe) {
            out.emplace();
            posix_spawn_file_actions_adddup2(&setup.actions, out->write, 1);
        } else {
            posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
        }
        if (options.err == Stream::ToStdout)
            posix_spawn_file_actions_adddup2(&setup.actions, 1, 2);
        else
            posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
    } catch (...) {
        close_pipes();
        throw;
    }

    std::string program = options.executable.string();
    std::vector<char*> argv;
    argv.push_back(program.data());
    std::vector<std::string> args = options.args;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int error = ::posix_spawn(&_pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    if (error != 0) {
        close_pipes();
        _pid = -1;
        throw_errno(error, "cannot start " + program);
    }
    if (in) {
        ::close(in->read);
        _in = in->write;
    }
    if (out) {
        ::close(out->write);
        _out = out->read;
    }
}

ChildProcess::~ChildProcess() {
    close_fd(_in);
    close_fd(_out);
    kill();
}

void ChildProcess::close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

bool ChildProcess::running() {
    if (_status || _pid < 0) return false;
    int raw = 0;
    pid_t r = ::waitpid(_pid, &raw, WNOHANG);
    if (r == _pid) {
        _status = decode_status(raw);
        return false;
    }
    if (r < 0 && errno == ECHILD) {
        _status = -1;
        return false;
    }
    return true;
}

bool ChildProcess::wait_for(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

int ChildProcess::wait() {
    while (!_status && _pid >= 0) {
        int raw = 0;
        pid_t r = ::waitpid(_pid, &raw, 0);
        if (r == _pid)
            _status = decode_status(raw);
        else if (r < 0 && errno != EINTR)
            _status = -1;
    }
    return _status.value_or(-1);
}

void ChildProcess::kill() {
    if (!running()) return;
    ::kill(_pid, SIGKILL);
    wait();
}

void ChildProcess::write_input(std::string_view text) {
    if (_in < 0) throw_errno(EBADF, "write to child process");
    write_all_without_sigpipe(_in, text);
}

void ChildProcess::close_input() { close_fd(_in); }

void ChildProcess::set_output_nonblocking() {
    if (_out < 0) return;
    int flags = ::fcntl(_out, F_GETFL);
    if (flags < 0 || ::fcntl(_out, F_SETFL, flags | O_NONBLOCK) != 0) throw_errno(errno, "fcntl");
}

std::string ChildProcess::read_output(size_t max) {
    if (_out < 0 || max == 0) return {};
    std::string data(max, '\0');
    ssize_t n;
    do {
        n = ::read(_out, data.data(), max);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return {};
    data.resize(static_cast<size_t>(n));
    return data;
}

std::string ChildProcess::read_output_to_end() {
    std::string all;
    if (_out < 0) return all;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(_out, buffer, sizeof buffer);
        if (n > 0) {
            all.append(buffer, static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd p{_out, POLLIN, 0};
            ::poll(&p, 1, -1);
        } else if (errno != EINTR) {
            break;
        }
    }
    return all;
}

CommandResult run_command(const std::filesystem::path& executable, const std::vector<std::string>& args,
                          bool merge_stderr) {
    ChildProcess child({executable, args, Stream::Null, Stream::Pipe, merge_stderr ? Stream::ToStdout : Stream::Null});
    CommandResult result;
    result.output = child.read_output_to_end();
    result.status = child.wait();
    return result;
}

namespace {

// State letter and name of a process, from /proc/<pid>/stat; the name is
// completed from the command line when the kernel cut it at 15 characters.
bool read_process(pid_t pid, char& state, std::string& name) {
    std::string dir = "/proc/" + std::to_string(pid);
    std::string stat = read_text_file(dir + "/stat");
    size_t open = stat.find('(');
    size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 >= stat.size()) return false;
    name = stat.substr(open + 1, close - open - 1);
    state = stat[close + 2];
    if (name.size() == 15) {
        std::string cmdline = read_text_file(dir + "/cmdline");
        std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
        std::string base = std::filesystem::path(argv0).filename().string();
        if (base.size() > name.size() && base.compare(0, name.size(), name) == 0) name = base;
    }
    return true;
}

bool has_ended(pid_t pid) {
    char state = 0;
    std::string name;
    return !read_process(pid, state, name) || state == 'Z' || state == 'X';
}

}  // namespace

std::vector<ProcessEntry> list_user_processes() {
    std::vector<ProcessEntry> found;
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    uid_t me = ::geteuid();
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0) continue;
        struct stat info{};
        if (::stat(("/proc/" + std::string(entry->d_name)).c_str(), &info) != 0 || info.st_uid != me) continue;
        char state = 0;
        std::string name;
        if (!read_process(static_cast<pid_t>(pid), state, name) || state == 'Z' || state == 'X') continue;
        found.push_back({static_cast<pid_t>(pid), name});
    }
    ::closedir(proc);
    return found;
}

std::optional<pid_t> kill_first_process_named(std::string_view part) {
    std::string wanted = ascii_lower(part);
    for (const auto& process : list_user_processes()) {
        if (process.pid == ::getpid() || ascii_lower(process.name).find(wanted) == std::string::npos) continue;
        if (::kill(process.pid, SIGKILL) != 0) continue;
        // The next server wants the same port: wait until this one has let go.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!has_ended(process.pid) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return process.pid;
    }
    return std::nullopt;
}

}  // namespace lumaro
