// POSIX child processes: posix_spawn with pipes whose descriptors are closed
// on exec, so a second child never holds the first one's pipes open.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>
#include <type_traits>

#include "device/process.h"

// Starts a program with its standard streams joined to pipes, to /dev/null or, for errors, to
// standard output, then feeds it, reads it and collects its exit. The constructor lists the
// descriptor changes, spawns, and keeps only this side's pipe ends in Handles. Every later call
// works on those descriptors, where -1 means not piped or already closed. running() and wait()
// both reap the child and store the result in _status; once that is set, the pid is no longer used
// for waiting or signalling.
extern char** environ;

namespace lumaro {

namespace {

// Starting a program that is busy being written: tries and the wait between.
constexpr int kBusyTries = 20;
constexpr std::chrono::milliseconds kBusyWait{25};

[[noreturn]] void throw_errno(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// Has no destructor, so whoever holds a Pipe must close both ends. If pipe2 fails, the constructor
// throws with nothing left open.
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
        // Without these flags posix_spawn ignores the mask and the default set stored above.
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
    // Blocks the signal for this thread only. A failed write then leaves SIGPIPE pending here,
    // where it can be taken away below.
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &old_mask);
    sigpending(&pending);
    // A SIGPIPE that was already pending belongs to someone else and must still be there
    // afterwards.
    bool was_pending = sigismember(&pending, SIGPIPE);

    int error = 0;
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        // A pipe may take only part of the text; the loop goes on with the rest.
        text.remove_prefix(static_cast<size_t>(n));
    }
    // Takes back the SIGPIPE this write raised, without waiting. It has to happen before the old
    // mask returns, or the signal would be delivered at that moment.
    if (error == EPIPE && !was_pending) {
        timespec no_wait{};
        sigtimedwait(&pipe_signal, nullptr, &no_wait);
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    if (error != 0) throw_errno(error, "write to child process");
}

// Folds both kinds of ending into one number: exit code 3 gives 3, death by SIGKILL (9) gives -9.
int decode_status(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return -WTERMSIG(raw);
    return -1;
}

// Resetting the caller's variable makes a second call harmless; otherwise it could close an
// unrelated file that was given the same number since.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

static_assert(std::is_same_v<ProcessId, pid_t>);

struct ChildProcess::Handles {
    pid_t pid = -1;
    int in = -1;
    int out = -1;
    int err = -1;
};

ChildProcess::ChildProcess(const ProcessOptions& options) : _h(std::make_unique<Handles>()) {
    SpawnSetup setup;
    std::optional<Pipe> in, out, err;
    auto close_pipes = [&] {
        for (auto* p : {&in, &out, &err}) {
            if (!*p) continue;
            ::close((*p)->read);
            ::close((*p)->write);
        }
    };

    try {
        if (options.in == Stream::Pipe) {
            in.emplace();
            // The copy made at descriptor 0 is not closed on exec, while the original pipe ends
            // are, so the child keeps just this one.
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
        if (options.err == Stream::ToStdout) {
            // Actions run in the order they were added, so descriptor 1 already has its final
            // target when it is copied to 2.
            posix_spawn_file_actions_adddup2(&setup.actions, 1, 2);
        } else if (options.err == Stream::Pipe) {
            err.emplace();
            posix_spawn_file_actions_adddup2(&setup.actions, err->write, 2);
        } else
            posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
    } catch (...) {
        close_pipes();
        throw;
    }

    std::string program = options.executable.string();
    std::vector<char*> argv;
    // argv holds bare pointers into program and args, so neither may change or go before the last
    // spawn attempt.
    argv.push_back(program.data());
    std::vector<std::string> args = options.args;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int error = ::posix_spawn(&_h->pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    // A program just written may still be open for writing in a child that
    // another thread is starting; that ends in a moment.
    for (int tries = 0; error == ETXTBSY && tries < kBusyTries; ++tries) {
        // With 20 retries 25 ms apart, a program that stays busy is reported after about half a
        // second.
        std::this_thread::sleep_for(kBusyWait);
        error = ::posix_spawn(&_h->pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    }
    if (error != 0) {
        close_pipes();
        _h->pid = -1;
        throw_errno(error, "cannot start " + program);
    }
    if (in) {
        ::close(in->read);
        _h->in = in->write;
    }
    // The child's end must be closed here too: while this process held a write end itself, reading
    // would never reach the end of the output.
    if (out) {
        ::close(out->write);
        _h->out = out->read;
    }
    if (err) {
        ::close(err->write);
        _h->err = err->read;
    }
}

// Does not let the child finish: one still running is killed and reaped, so no zombie stays
// behind.
ChildProcess::~ChildProcess() {
    close_fd(_h->in);
    close_fd(_h->out);
    close_fd(_h->err);
    kill();
}

ProcessId ChildProcess::pid() const { return _h->pid; }

bool ChildProcess::running() {
    const pid_t pid = _h->pid;
    if (_status || pid < 0) return false;
    int raw = 0;
    pid_t r = ::waitpid(pid, &raw, WNOHANG);
    if (r == pid) {
        _status = decode_status(raw);
        return false;
    }
    // No such child to wait for, for instance because it was reaped elsewhere: its status is lost,
    // so -1 stands in and later calls stop asking.
    if (r < 0 && errno == ECHILD) {
        _status = -1;
        return false;
    }
    return true;
}

// Checks about once a millisecond, and at least once, so a zero limit simply asks whether the
// child has ended.
bool ChildProcess::wait_for(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

int ChildProcess::wait() {
    const pid_t pid = _h->pid;
    while (!_status && pid >= 0) {
        int raw = 0;
        pid_t r = ::waitpid(pid, &raw, 0);
        if (r == pid)
            _status = decode_status(raw);
        else if (r < 0 && errno != EINTR)
            _status = -1;
    }
    return _status.value_or(-1);
}

void ChildProcess::kill() {
    // A child that running() reports as alive has not been reaped here, so its pid still names it
    // when the signal is sent.
    if (!running()) return;
    ::kill(_h->pid, SIGKILL);
    wait();
}

void ChildProcess::write_input(std::string_view text) {
    if (_h->in < 0) throw_errno(EBADF, "write to child process");
    write_all_without_sigpipe(_h->in, text);
}

void ChildProcess::close_input() { close_fd(_h->in); }

// Changes only this side's reading ends; the child's writes still block when a pipe is full.
void ChildProcess::set_output_nonblocking() {
    for (int fd : {_h->out, _h->err}) {
        if (fd < 0) continue;
        int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) throw_errno(errno, "fcntl");
    }
}

namespace {

// Makes a single read and returns what it brought, perhaps less than max. End of output, an error
// and, when nonblocking, nothing there yet all give an empty string.
std::string read_some(int fd, size_t max) {
    if (fd < 0 || max == 0) return {};
    std::string data(max, '\0');
    ssize_t n;
    do {
        n = ::read(fd, data.data(), max);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return {};
    data.resize(static_cast<size_t>(n));
    return data;
}

}  // namespace

std::string ChildProcess::read_output(size_t max) { return read_some(_h->out, max); }

std::string ChildProcess::read_error(size_t max) { return read_some(_h->err, max); }

namespace {

// True also when the writers have gone, since poll reports a hang-up as an event; the next read
// then comes back empty.
bool wait_readable(int fd, std::chrono::milliseconds limit) {
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, static_cast<int>(limit.count()));
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

}  // namespace

bool ChildProcess::wait_output(std::chrono::milliseconds limit) { return wait_readable(_h->out, limit); }

bool ChildProcess::wait_error(std::chrono::milliseconds limit) { return wait_readable(_h->err, limit); }

std::string ChildProcess::read_output_to_end() {
    const int fd = _h->out;
    std::string all;
    if (fd < 0) return all;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            all.append(buffer, static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // Only reached on a nonblocking descriptor: sleeps until there is data or a hang-up
            // instead of spinning on read.
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, -1);
        } else if (errno != EINTR) {
            break;
        }
    }
    return all;
}

}  // namespace lumaro
