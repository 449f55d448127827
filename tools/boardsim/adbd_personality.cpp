// The board's adbd on a loopback TCP port, for the real adb server to
// `adb connect` to. One thread and a poll loop; every shell stream runs in a
// forked child with pipes, so a shell that answers late holds up nobody else.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <list>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "adb_wire.h"
#include "board.h"
#include "board_shell.h"
#include "fd_util.h"
#include "personalities.h"

namespace boardsim {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// More than this much output waiting for the host stops reading the shell;
// more than this much input waiting for the shell holds back the host's OKAY.
constexpr size_t kBacklog = 256 * 1024;
// A board restarting its adbd as root drops the link a moment after answering.
constexpr auto kRootRestartDelay = std::chrono::milliseconds(100);
// A board that dies has already sent what its commands printed before: the
// link stays up until that is out (nothing more for a moment), at most this long.
constexpr auto kLastWordsLimit = std::chrono::milliseconds(1000);
constexpr int kLastWordsQuietMs = 50;

int g_wake_write = -1;
volatile sig_atomic_t g_stop = 0;

void on_signal(int sig) {
    if (sig != SIGCHLD) g_stop = 1;
    int saved = errno;
    char c = 0;
    [[maybe_unused]] ssize_t n = ::write(g_wake_write, &c, 1);
    errno = saved;
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }
void set_cloexec(int fd) { ::fcntl(fd, F_SETFD, FD_CLOEXEC); }

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// A forked shell keeps only its standard streams and the fd it reports on.
void close_other_fds(int keep) {
    std::vector<int> fds;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (dirent* entry = ::readdir(dir)) {
            if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
            fds.push_back(std::atoi(entry->d_name));
        }
        ::closedir(dir);
    }
    for (int fd : fds)
        if (fd > 2 && fd != keep) ::close(fd);
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// What `adb shell` asked for: "shell:CMD" or "shell,v2,ARGS:CMD".
struct ShellService {
    bool v2 = false;
    bool pty = false;
    bool raw = false;
    std::string command;  // empty: an interactive shell
};

std::optional<ShellService> parse_shell_service(const std::string& service) {
    if (service.rfind("shell", 0) != 0) return std::nullopt;
    size_t colon = service.find(':');
    if (colon == std::string::npos) return std::nullopt;
    ShellService s;
    s.command = service.substr(colon + 1);
    std::string args = service.substr(5, colon - 5);  // ",v2,TERM=xterm,raw" or ""
    if (!args.empty() && args[0] != ',') return std::nullopt;
    for (size_t at = 0; at < args.size();) {
        size_t next = args.find(',', at + 1);
        std::string arg = args.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        if (arg == "v2") s.v2 = true;
        if (arg == "pty") s.pty = true;
        if (arg == "raw") s.raw = true;
        at = next == std::string::npos ? args.size() : next;
    }
    return s;
}

struct Options {
    fs::path profile;
    uint16_t port = 0;
    std::string state = "device";
};

class Adbd {
public:
    explicit Adbd(Options options);
    ~Adbd();
    Adbd(const Adbd&) = delete;
    Adbd& operator=(const Adbd&) = delete;

    int run();

private:
    struct Stream {
        uint32_t local = 0;
        uint32_t remote = 0;
        bool v2 = false;
        pid_t pid = -1;
        int in = -1, out = -1, err = -1;
        std::string to_host;         // waits for the host's OKAY to go out as WRTE
        bool waiting_okay = false;   // one WRTE is out and not yet acknowledged
        std::string to_child;        // the host's input not yet taken by the shell
        std::string packets;         // a shell protocol packet not yet complete
        bool close_input = false;    // the host closed the shell's input
        bool owe_okay = false;       // the host's last WRTE waits for room
        std::optional<int> status;   // the shell's exit status, once it ended
        bool finished = false;       // nothing more to say: CLSE once to_host is out
        bool restarts_root = false;  // "restarting adbd as root": the link drops after it
        bool dead = false;
    };

    struct Connection {
        int fd = -1;
        std::string in;
        std::string out;
        bool online = false;
        bool shell_v2 = true;  // what the banner offered
        uint32_t max_data = 4096;
        uint32_t next_local = 1;
        std::map<uint32_t, Stream> streams;
        bool dead = false;
    };

    Profile current_profile();
    bool is_root(const Profile& p) const;

    void accept_connections();
    void read_connection(Connection& c);
    void write_connection(Connection& c);
    void handle(Connection& c, const adb::Message& m);
    void open_stream(Connection& c, uint32_t remote, const std::string& service);
    void host_data(Connection& c, Stream& s, const std::string& data);
    void send(Connection& c, uint32_t command, uint32_t arg0, uint32_t arg1, std::string data = {});
    void pump(Connection& c, Stream& s);
    // Nothing of any stream's output is left to send or unacknowledged.
    bool all_sent() const {
        for (const Connection& c : _connections) {
            if (!c.dead && !c.out.empty()) return false;
            for (const auto& [id, s] : c.streams)
                if (!s.dead && (!s.to_host.empty() || s.waiting_okay)) return false;
        }
        return true;
    }
    void end_stream(Stream& s);
    void drop_connection(Connection& c);
    void read_child(Connection& c, Stream& s, int& fd, uint8_t id);
    void write_child(Connection& c, Stream& s);
    void reap();
    pid_t start_shell(const Profile& profile, const ShellService& service, Stream& s);
    std::string banner(const Profile& p) const;

    Options _options;
    Profile _profile;
    int _listener = -1;
    int _wake_read = -1;
    int _drop_read = -1;   // a shell writes here when the board must die
    int _drop_write = -1;
    std::atomic<int>* _commands = nullptr;  // shared with the shells: commands run so far
    std::list<Connection> _connections;
    std::map<pid_t, int> _exits;     // shells that ended, until their stream looks
    std::set<pid_t> _abandoned;      // shells whose stream went first: nobody looks
    bool _restarted_as_root = false;
    std::optional<Clock::time_point> _restart_at;
    std::mt19937 _random{std::random_device{}()};
};

Adbd::Adbd(Options options) : _options(std::move(options)) {
    _profile = load_profile(_options.profile);

    int wake[2], drop[2];
    if (::pipe(wake) != 0 || ::pipe(drop) != 0) throw std::runtime_error("pipe failed");
    _wake_read = wake[0];
    g_wake_write = wake[1];
    _drop_read = drop[0];
    _drop_write = drop[1];
    for (int fd : {wake[0], wake[1], drop[0]}) set_nonblocking(fd);
    for (int fd : {wake[0], wake[1], drop[0], drop[1]}) set_cloexec(fd);

    void* shared = ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) throw std::runtime_error("mmap failed");
    _commands = new (shared) std::atomic<int>(0);

    _listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int one = 1;
    ::setsockopt(_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(_options.port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(_listener, 16) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(_options.port) + ": " +
                                 std::strerror(errno));
}

Adbd::~Adbd() {
    for (Connection& c : _connections) drop_connection(c);
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    close_fd(_listener);
    close_fd(_wake_read);
    close_fd(g_wake_write);
    close_fd(_drop_read);
    close_fd(_drop_write);
    if (_commands) ::munmap(_commands, sizeof(std::atomic<int>));
}

// Tests change the profile between commands: every connection and every
// stream sees the file as it is now. A broken file keeps the last good one.
Profile Adbd::current_profile() {
    try {
        _profile = load_profile(_options.profile);
    } catch (const std::exception& e) {
        std::cerr << "lumaro-boardsim adbd: " << e.what() << "\n";
    }
    return _profile;
}

bool Adbd::is_root(const Profile& p) const {
    return p.adbd_root == "already" || (p.adbd_root == "restart" && _restarted_as_root);
}

std::string Adbd::banner(const Profile& p) const {
    std::string product = lower(p.chip) + "_evb";
    std::string text = "device::ro.product.name=" + product + ";ro.product.model=" + p.chip +
                       "_EVB;ro.product.device=" + product + ";features=";
    return text + (p.shell_v2 ? "shell_v2,cmd" : "cmd");
}

int Adbd::run() {
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(_listener, reinterpret_cast<sockaddr*>(&bound), &length);
    std::printf("%u\n", unsigned(ntohs(bound.sin_port)));
    std::fflush(stdout);

    struct sigaction action{};
    action.sa_handler = on_signal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    for (int sig : {SIGTERM, SIGINT, SIGCHLD}) ::sigaction(sig, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    std::optional<Clock::time_point> dying;  // when a shell said the board must die
    while (!g_stop) {
        // Who is waiting for what: pollfd i belongs to targets[i].
        enum class Kind { Listener, Wake, Drop, Socket, ChildIn, ChildOut, ChildErr };
        struct Target {
            Kind kind;
            Connection* connection = nullptr;
            Stream* stream = nullptr;
        };
        std::vector<pollfd> fds;
        std::vector<Target> targets;
        auto watch = [&](int fd, short events, Target target) {
            fds.push_back({fd, events, 0});
            targets.push_back(target);
        };
        watch(_listener, POLLIN, {Kind::Listener});
        watch(_wake_read, POLLIN, {Kind::Wake});
        if (!dying) watch(_drop_read, POLLIN, {Kind::Drop});
        for (Connection& c : _connections) {
            watch(c.fd, static_cast<short>(POLLIN | (c.out.empty() ? 0 : POLLOUT)), {Kind::Socket, &c});
            for (auto& [id, s] : c.streams) {
                if (s.in >= 0 && !s.to_child.empty()) watch(s.in, POLLOUT, {Kind::ChildIn, &c, &s});
                // Output waits in the child while the host is behind.
                if (s.to_host.size() < kBacklog) {
                    if (s.out >= 0) watch(s.out, POLLIN, {Kind::ChildOut, &c, &s});
                    if (s.err >= 0) watch(s.err, POLLIN, {Kind::ChildErr, &c, &s});
                }
            }
        }
        int timeout = -1;
        if (_restart_at) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*_restart_at - Clock::now()).count();
            timeout = static_cast<int>(std::max<long long>(0, left));
        }
        if (dying) timeout = kLastWordsQuietMs;
        int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready < 0 && errno != EINTR) break;
        if (dying && (Clock::now() - *dying >= kLastWordsLimit || (ready == 0 && all_sent()))) break;

        for (size_t i = 0; ready > 0 && i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            Target& t = targets[i];
            if (t.connection && t.connection->dead) continue;
            if (t.stream && t.stream->dead) continue;
            switch (t.kind) {
            case Kind::Listener: accept_connections(); break;
            case Kind::Wake: {
                char buffer[64];
                while (::read(_wake_read, buffer, sizeof buffer) > 0) {
                }
                break;
            }
            case Kind::Drop: dying = Clock::now(); break;
            case Kind::Socket:
                if (fds[i].revents & POLLOUT) write_connection(*t.connection);
                if (!t.connection->dead && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) read_connection(*t.connection);
                break;
            case Kind::ChildIn: write_child(*t.connection, *t.stream); break;
            case Kind::ChildOut: read_child(*t.connection, *t.stream, t.stream->out, adb::kStdout); break;
            case Kind::ChildErr: read_child(*t.connection, *t.stream, t.stream->err, adb::kStderr); break;
            }
        }

        reap();
        for (Connection& c : _connections) {
            if (c.dead) continue;
            for (auto& [id, s] : c.streams)
                if (!s.dead) pump(c, s);
            if (!c.out.empty()) write_connection(c);
        }
        for (Connection& c : _connections)
            std::erase_if(c.streams, [](const auto& entry) { return entry.second.dead; });
        _connections.remove_if([](const Connection& c) { return c.dead; });

        if (_restart_at && Clock::now() >= *_restart_at) {
            // adbd restarts as root: every link drops and the server reconnects.
            _restart_at.reset();
            _restarted_as_root = true;
            for (Connection& c : _connections) drop_connection(c);
            _connections.clear();
        }
    }
    // SIGTERM, or the board died: every link and the port go with it.
    for (Connection& c : _connections) drop_connection(c);
    _connections.clear();
    close_fd(_listener);
    return 0;
}

void Adbd::accept_connections() {
    for (;;) {
        int fd = ::accept4(_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        Connection& c = _connections.emplace_back();
        c.fd = fd;
        c.shell_v2 = current_profile().shell_v2;
    }
}

void Adbd::read_connection(Connection& c) {
    char buffer[64 * 1024];
    ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
        drop_connection(c);
        return;
    }
    // An offline board takes what the server sends and never says a word.
    if (_options.state == "offline") return;
    c.in.append(buffer, static_cast<size_t>(n));
    try {
        while (!c.dead) {
            auto message = adb::take_message(c.in, 16 * 1024 * 1024);
            if (!message) break;
            handle(c, *message);
        }
    } catch (const std::exception& e) {
        std::cerr << "lumaro-boardsim adbd: " << e.what() << "\n";
        drop_connection(c);
    }
}

void Adbd::write_connection(Connection& c) {
    while (!c.out.empty()) {
        ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        if (n <= 0) {
            drop_connection(c);
            return;
        }
        c.out.erase(0, static_cast<size_t>(n));
    }
}

void Adbd::send(Connection& c, uint32_t command, uint32_t arg0, uint32_t arg1, std::string data) {
    c.out += adb::encode({command, arg0, arg1, std::move(data)});
}

void Adbd::handle(Connection& c, const adb::Message& m) {
    if (m.command == adb::kCnxn) {
        c.max_data = m.arg1 ? std::min(adb::kMaxData, m.arg1) : adb::kMaxData;
        if (_options.state == "unauthorized") {
            std::string token(20, '\0');
            for (char& ch : token) ch = static_cast<char>(_random());
            send(c, adb::kAuth, adb::kAuthToken, 0, token);
            return;
        }
        Profile p = current_profile();
        c.shell_v2 = p.shell_v2;
        c.online = true;
        send(c, adb::kCnxn, adb::kVersion, c.max_data, banner(p));
        return;
    }
    if (m.command == adb::kAuth) {
        // A board waiting for the user's confirmation that never comes: each
        // signature gets a new token, the public key gets nothing.
        if (_options.state == "unauthorized" && m.arg0 == adb::kAuthSignature) {
            std::string token(20, '\0');
            for (char& ch : token) ch = static_cast<char>(_random());
            send(c, adb::kAuth, adb::kAuthToken, 0, token);
        }
        return;
    }
    if (!c.online) return;

    if (m.command == adb::kOpen) {
        std::string service = m.data;
        if (auto nul = service.find('\0'); nul != std::string::npos) service.resize(nul);
        open_stream(c, m.arg0, service);
        return;
    }
    auto found = c.streams.find(m.arg1);
    if (found == c.streams.end() || found->second.dead) return;
    Stream& s = found->second;
    if (m.command == adb::kOkay) {
        s.waiting_okay = false;
    } else if (m.command == adb::kWrte) {
        host_data(c, s, m.data);
    } else if (m.command == adb::kClse) {
        // The host closed its end; it expects no CLSE back.
        end_stream(s);
    }
}

void Adbd::open_stream(Connection& c, uint32_t remote, const std::string& service) {
    Profile p = current_profile();
    p.root = is_root(p);

    std::optional<ShellService> shell = parse_shell_service(service);
    // An old adbd knows nothing of shell protocol v2.
    if (shell && shell->v2 && !c.shell_v2) shell.reset();
    if (service != "root:" && !shell) {
        send(c, adb::kClse, 0, remote);
        return;
    }

    uint32_t local = c.next_local++;
    Stream& s = c.streams[local];
    s.local = local;
    s.remote = remote;
    send(c, adb::kOkay, local, remote);

    if (service == "root:") {
        if (p.root) {
            s.to_host = "adbd is already running as root\n";
        } else if (p.adbd_root == "restart") {
            s.to_host = "restarting adbd as root\n";
            s.restarts_root = true;
        } else {
            s.to_host = "adbd cannot run as root in production builds\n";
        }
        s.finished = true;
        return;
    }
    s.v2 = shell->v2;
    // Like adbd: a pty for an interactive shell unless raw was asked for,
    // and always for the legacy interactive shell.
    p.terminal = shell->pty || (shell->command.empty() && (!shell->v2 || !shell->raw));
    s.pid = start_shell(p, *shell, s);
    if (s.pid < 0) {
        s.status = 1;
        close_fd(s.out);
        close_fd(s.err);
    }
}

pid_t Adbd::start_shell(const Profile& profile, const ShellService& service, Stream& s) {
    // A terminal and the legacy shell have one output for both streams.
    const bool merged = profile.terminal || !service.v2;
    int in[2], out[2], err[2] = {-1, -1};
    if (::pipe(in) != 0) return -1;
    if (::pipe(out) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return -1;
    }
    if (!merged && ::pipe(err) != 0) {
        for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
        return -1;
    }
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(1);
        for (int sig : {SIGTERM, SIGINT, SIGCHLD, SIGPIPE}) ::signal(sig, SIG_DFL);
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(merged ? out[1] : err[1], 2);
        int drop = ::dup(_drop_write);
        close_other_fds(drop);

        std::atomic<int>* commands = _commands;
        // Under the real client a board that drops off and one that dies look
        // the same: the link goes.
        const int limit = profile.faults.drop_after_commands > 0 ? profile.faults.drop_after_commands
                                                                  : profile.faults.die_after_commands;
        const int silent_limit = profile.faults.silent_after_commands;
        // The command after the last one allowed takes the whole board down:
        // tell adbd, and answer nothing until it ends us. A hang answers
        // nothing either, and the link stays up.
        auto count_command = [commands, limit, silent_limit, drop] {
            int n = ++*commands;
            if (silent_limit > 0 && n > silent_limit)
                for (;;) ::pause();
            if (limit > 0 && n > limit) {
                char c = 'x';
                [[maybe_unused]] ssize_t w = ::write(drop, &c, 1);
                for (;;) ::pause();
            }
        };
        Board board(profile);
        // A pty turns each line feed into carriage return and line feed; a
        // pty and the legacy shell have one output for both streams.
        BoardShell shell(profile, board, {0, 1, merged ? 1 : 2, profile.terminal});
        shell.set_command_hook(count_command);
        int status;
        if (service.command.empty()) {
            status = shell.interactive();
        } else {
            count_command();
            status = shell.run(service.command);
        }
        ::_exit(status & 0xFF);
    }
    ::close(in[0]);
    ::close(out[1]);
    if (err[1] >= 0) ::close(err[1]);
    if (pid < 0) {
        ::close(in[1]);
        ::close(out[0]);
        if (err[0] >= 0) ::close(err[0]);
        return -1;
    }
    s.in = in[1];
    s.out = out[0];
    s.err = err[0];
    for (int fd : {s.in, s.out, s.err}) {
        if (fd < 0) continue;
        set_nonblocking(fd);
        set_cloexec(fd);
    }
    return pid;
}

void Adbd::host_data(Connection& c, Stream& s, const std::string& data) {
    if (s.v2) {
        s.packets += data;
        while (auto packet = adb::take_shell_packet(s.packets)) {
            if (packet->id == adb::kStdin) s.to_child += packet->data;
            if (packet->id == adb::kCloseStdin) s.close_input = true;
            // Window sizes mean nothing to a simulated shell.
        }
    } else {
        s.to_child += data;
    }
    if (s.in < 0) s.to_child.clear();  // the shell is gone; its input goes nowhere
    write_child(c, s);
    if (s.to_child.size() < kBacklog)
        send(c, adb::kOkay, s.local, s.remote);
    else
        s.owe_okay = true;
}

void Adbd::write_child(Connection& c, Stream& s) {
    while (s.in >= 0 && !s.to_child.empty()) {
        ssize_t n = ::write(s.in, s.to_child.data(), s.to_child.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        if (n <= 0) {
            close_fd(s.in);
            s.to_child.clear();
            break;
        }
        s.to_child.erase(0, static_cast<size_t>(n));
    }
    if (s.in < 0) s.to_child.clear();
    if (s.close_input && s.to_child.empty()) close_fd(s.in);
    if (s.owe_okay && s.to_child.size() < kBacklog) {
        s.owe_okay = false;
        send(c, adb::kOkay, s.local, s.remote);
    }
}

void Adbd::read_child(Connection& c, Stream& s, int& fd, uint8_t id) {
    char buffer[16 * 1024];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
        close_fd(fd);
    } else if (s.v2) {
        s.to_host += adb::shell_packet(id, std::string_view(buffer, static_cast<size_t>(n)));
    } else {
        s.to_host.append(buffer, static_cast<size_t>(n));
    }
    pump(c, s);
}

void Adbd::reap() {
    int status;
    pid_t pid;
    while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
        if (_abandoned.erase(pid)) continue;
        _exits[pid] = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
}

// Moves a stream on as far as it can: one WRTE at a time, the exit status
// once the shell has ended and said everything, then CLSE.
void Adbd::pump(Connection& c, Stream& s) {
    if (s.pid > 0 && !s.status) {
        if (auto it = _exits.find(s.pid); it != _exits.end()) {
            s.status = it->second;
            _exits.erase(it);
        }
    }
    if (!s.finished && s.out < 0 && s.err < 0 && s.status) {
        if (s.v2) s.to_host += adb::shell_packet(adb::kExit, std::string(1, static_cast<char>(*s.status)));
        s.finished = true;
    }
    if (!s.waiting_okay && !s.to_host.empty()) {
        size_t size = std::min<size_t>(s.to_host.size(), c.max_data);
        send(c, adb::kWrte, s.local, s.remote, s.to_host.substr(0, size));
        s.to_host.erase(0, size);
        s.waiting_okay = true;
    }
    if (s.finished && s.to_host.empty() && !s.waiting_okay) {
        send(c, adb::kClse, s.local, s.remote);
        end_stream(s);
    }
}

void Adbd::end_stream(Stream& s) {
    // The restart happens whether or not the host waited for the answer.
    if (s.restarts_root && !_restart_at) _restart_at = Clock::now() + kRootRestartDelay;
    if (s.pid > 0 && !s.status) {
        ::kill(s.pid, SIGKILL);
        if (!_exits.erase(s.pid)) _abandoned.insert(s.pid);
    }
    s.pid = -1;
    close_fd(s.in);
    close_fd(s.out);
    close_fd(s.err);
    s.dead = true;
}

void Adbd::drop_connection(Connection& c) {
    for (auto& [id, s] : c.streams) end_stream(s);
    close_fd(c.fd);
    c.dead = true;
}

}  // namespace

int run_adbd(const std::filesystem::path& default_profile, const std::vector<std::string>& args) {
    Options options;
    options.profile = default_profile;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (i + 1 == args.size()) {
            std::cerr << "lumaro-boardsim adbd: " << a << " needs a value\n";
            return 1;
        }
        const std::string& value = args[++i];
        if (a == "--profile") {
            options.profile = value;
        } else if (a == "--port") {
            options.port = static_cast<uint16_t>(std::stoul(value));
        } else if (a == "--state" && (value == "device" || value == "unauthorized" || value == "offline")) {
            options.state = value;
        } else {
            std::cerr << "usage: lumaro-boardsim adbd [--profile FILE] [--port N] "
                         "[--state device|unauthorized|offline]\n";
            return 1;
        }
    }
    Adbd adbd(options);
    return adbd.run();
}

}  // namespace boardsim
