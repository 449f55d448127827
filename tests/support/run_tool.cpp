/*
 * Starts a program with its three standard streams bound to files in a temporary folder, polls
 * until it ends or the deadline passes, and then reads the output files back. The folder lives as
 * long as the call, so the results are copied into the ToolRun before it goes.
 */
#include "support/run_tool.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.h"

extern char** environ;

namespace lumaro {

namespace {

std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

ToolRun run_tool(const std::filesystem::path& executable, const std::vector<std::string>& args, std::string_view input,
                 std::chrono::milliseconds deadline, const std::map<std::string, std::string>& env) {
    TempDir files;
    const auto in_file = files.path() / "in", out_file = files.path() / "out", err_file = files.path() / "err";
    // The unnamed stream closes at the end of this statement, so the whole input is on disk before
    // the child opens it.
    std::ofstream(in_file, std::ios::binary) << input;

    std::vector<std::string> argv_text{executable.string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    // The pointers lead into argv_text, so they are taken only once it is complete; a later
    // insertion could move the strings. The environment below is built the same way.
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        std::string_view entry(*e);
        std::string name(entry.substr(0, entry.find('=')));
        // An inherited variable that env also names is dropped here, so it appears once, with the
        // caller's value.
        if (!env.count(name)) env_text.emplace_back(entry);
    }
    for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in_file.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Blocked and ignored signals survive exec. An empty mask and the default SIGPIPE keep the
    // child independent of the test program's own settings; both take effect only through the
    // flags set below.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int error = posix_spawn(&pid, executable.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns its error number instead of setting errno. The actions and attributes
    // are already destroyed, so throwing leaks neither.
    if (error != 0) throw std::runtime_error("cannot start " + executable.string() + ": " + std::strerror(error));

    ToolRun run;
    const auto until = std::chrono::steady_clock::now() + deadline;
    int raw = 0;
    for (;;) {
        pid_t done = ::waitpid(pid, &raw, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) break;
        // Checked after waitpid, so a program that has already ended is not called late. After the
        // kill, a blocking wait reaps it and fills raw.
        if (std::chrono::steady_clock::now() >= until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &raw, 0);
            run.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Exit status 3 gives 3; death by SIGKILL gives -9.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? -WTERMSIG(raw) : -1;
    run.out = read_file(out_file);
    run.err = read_file(err_file);
    return run;
}

}  // namespace lumaro
