/*
 * Finds an adb program, starts a server with it on a port and a HOME of this process's own, and
 * runs client commands against that server. The constructor puts HOME and ANDROID_ADB_SERVER_PORT
 * into the process environment, so child processes that inherit it reach the same server; TMPDIR
 * is set only for the commands run here. state_of() searches the listing that run() brings back.
 */
#include "support/adb_server.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "support/loopback.h"

namespace lumaro {

namespace fs = std::filesystem;

namespace {

fs::path find_adb() {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (dir.empty()) continue;
        fs::path candidate = fs::path(dir) / "adb";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (::access("/usr/bin/adb", X_OK) == 0) return "/usr/bin/adb";
    throw std::runtime_error("no adb on the PATH: the device tests need Debian's adb");
}

}  // namespace

AdbServer& AdbServer::instance() {
    // Destroyed at exit, which kills the server.
    static AdbServer server;
    return server;
}

AdbServer::AdbServer() : _adb(find_adb()) {
    std::string pattern = (fs::temp_directory_path() / "lumaro-adb-home-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so pattern holds the real path only after this
    // call.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a HOME for the adb server");
    _home = pattern;
    ::setenv("HOME", _home.c_str(), 1);
    ::unsetenv("ANDROID_SDK_HOME");

    ToolRun started;
    // Another program can take the port between the probe and the server's start, so each attempt
    // picks a new one.
    for (int attempt = 0; attempt < 3; ++attempt) {
        _port = free_loopback_port();
        ::setenv("ANDROID_ADB_SERVER_PORT", std::to_string(_port).c_str(), 1);
        // The server's log goes beside its key, not into the shared /tmp/adb.UID.log.
        started = run_tool(_adb, {"start-server"}, {}, std::chrono::seconds(20), {{"TMPDIR", _home.string()}});
        if (started.status == 0) return;
    }
    // The destructor does not run when the constructor throws, so the directory is removed here.
    std::error_code ec;
    fs::remove_all(_home, ec);
    throw std::runtime_error("adb start-server failed: " + started.err);
}

AdbServer::~AdbServer() {
    // The server goes first: run() still hands _home to the client as TMPDIR.
    run(std::vector<std::string>{"kill-server"}, std::chrono::seconds(10));
    std::error_code ec;
    fs::remove_all(_home, ec);
}

ToolRun AdbServer::run(const std::vector<std::string>& args, std::chrono::milliseconds deadline) const {
    return run_tool(_adb, args, {}, deadline, {{"TMPDIR", _home.string()}});
}

std::string AdbServer::state_of(const std::string& serial) const {
    std::istringstream lines(run({"devices"}, std::chrono::seconds(10)).out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(serial + "\t", 0) == 0) return line.substr(serial.size() + 1);
    return "";
}

}  // namespace lumaro
