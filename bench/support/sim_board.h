#pragma once
// What the device benchmarks share: a program directory with the board
// simulator as its tools, the simulated board behind Debian's adb client and
// an adb server of the run's own, and the median of timed calls.
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "device/process.h"

namespace lumaro::bench {

namespace fs = std::filesystem;

// A loopback port that nothing listened on a moment ago.
inline uint16_t free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}

// A program directory with the simulator as bin/linux/adb and openocd.
class SimDir {
public:
    // extra: more members of the board profile, each with its leading comma.
    explicit SimDir(const std::string& extra = {}) {
        std::string pattern = (fs::temp_directory_path() / "lumaro-bench-XXXXXX").string();
        _dir = ::mkdtemp(pattern.data());
        fs::create_directories(_dir / "bin/linux");
        for (const char* tool : {"adb", "openocd"}) fs::copy_file(LUMARO_BOARDSIM, _dir / "bin/linux" / tool);
        _port = free_port();
        std::ofstream(_dir / "bin/linux/board.json")
            << R"({"boards": [{"serial": "BENCH01", "state": "device"}], "ocd_port": )" << _port
            << R"(, "registers": {"0xfd5f8000": "0x12345678"})" << extra << "}";
    }
    ~SimDir() {
        std::error_code ec;
        fs::remove_all(_dir, ec);
    }
    const fs::path& path() const { return _dir; }
    uint16_t port() const { return _port; }

private:
    fs::path _dir;
    uint16_t _port = 0;
};

// Each call less the prescribed wait; the median of them is reported as
// "median_ms" (a slow outlier on a shared machine moves the mean, not it).
template <typename Read>
void time_calls(benchmark::State& state, double wait, Read read) {
    std::vector<double> beyond;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        int64_t value = read();
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (value != 0x12345678) state.SkipWithError("wrong value");
        state.SetIterationTime(elapsed.count() - wait);
        beyond.push_back(elapsed.count() - wait);
    }
    if (beyond.empty()) return;
    std::sort(beyond.begin(), beyond.end());
    state.counters["median_ms"] = beyond[beyond.size() / 2] * 1000.0;
}

// The simulated board as adbd on a loopback port, known to an adb server on
// a port of its own (and a HOME of its own for the server's key), with
// Debian's adb as bin/linux/adb. Everything is ended when the object goes.
class AdbBoard {
public:
    explicit AdbBoard(const SimDir& sim)
        : _adb(adb_on_path()),
          _adbd({LUMARO_BOARDSIM, {"adbd", "--profile", (sim.path() / "bin/linux/board.json").string(), "--port", "0"},
                 Stream::Null, Stream::Pipe, Stream::Null}) {
        fs::remove(sim.path() / "bin/linux/adb");
        fs::create_symlink(_adb, sim.path() / "bin/linux/adb");
        ::setenv("HOME", sim.path().c_str(), 1);
        ::setenv("ANDROID_ADB_SERVER_PORT", std::to_string(free_port()).c_str(), 1);
        _adbd.set_output_nonblocking();
        std::string port;
        for (int i = 0; i < 500 && port.find('\n') == std::string::npos; ++i) {
            port += _adbd.read_output(16);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        _serial = "127.0.0.1:" + port.substr(0, port.find('\n'));
        run_command(_adb, {"start-server"}, true);
        run_command(_adb, {"connect", _serial}, true);
        for (int i = 0; i < 100 && run_command(_adb, {"devices"}, false).output.find(_serial + "\tdevice") ==
                                      std::string::npos;
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ~AdbBoard() {
        run_command(_adb, {"disconnect", _serial}, true);
        run_command(_adb, {"kill-server"}, true);
        ::kill(_adbd.pid(), SIGTERM);
        _adbd.wait_for(std::chrono::seconds(2));
    }
    const std::string& serial() const { return _serial; }
    const fs::path& adb() const { return _adb; }

private:
    static fs::path adb_on_path() {
        for (const char* dir : {"/usr/bin", "/usr/local/bin", "/usr/lib/android-sdk/platform-tools"})
            if (fs::exists(fs::path(dir) / "adb")) return fs::path(dir) / "adb";
        return "adb";
    }

    fs::path _adb;
    ChildProcess _adbd;
    std::string _serial;
};

}  // namespace lumaro::bench
