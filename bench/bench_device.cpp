// One register read against the board simulator, less the waits the device
// must make, and parsing a large regulator summary. The ADB reads go through
// Debian's adb client and an adb server of this run's own to the simulator's
// adbd, with a one-shot `adb shell io` measured beside them.
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <signal.h>

#include <thread>

#include "device/adb_device.h"
#include "device/iomux_read.h"
#include "model/chip_file.h"
#include "device/ocd_device.h"
#include "device/process.h"
#include "device/regulator_summary.h"

namespace {

namespace fs = std::filesystem;
using namespace lumaro;

// A program directory with the simulator as bin/linux/adb and openocd.
class SimDir {
public:
    SimDir() {
        std::string pattern = (fs::temp_directory_path() / "lumaro-bench-XXXXXX").string();
        _dir = ::mkdtemp(pattern.data());
        fs::create_directories(_dir / "bin/linux");
        for (const char* tool : {"adb", "openocd"}) fs::copy_file(LUMARO_BOARDSIM, _dir / "bin/linux" / tool);
        _port = free_port();
        std::ofstream(_dir / "bin/linux/board.json")
            << R"({"boards": [{"serial": "BENCH01", "state": "device"}], "ocd_port": )" << _port
            << R"(, "registers": {"0xfd5f8000": "0x12345678"}})";
    }
    ~SimDir() {
        std::error_code ec;
        fs::remove_all(_dir, ec);
    }
    const fs::path& path() const { return _dir; }
    uint16_t port() const { return _port; }

private:
    static uint16_t free_port() {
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

    fs::path _dir;
    uint16_t _port = 0;
};

constexpr double kPrescribedReadWait = 0.1;  // seconds, before the reply is read

// Each read less the prescribed wait; the median of them is reported as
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

template <typename Device>
void time_reads(benchmark::State& state, Device& device, double wait = kPrescribedReadWait) {
    time_calls(state, wait, [&] { return device.IoRead(0xfd5f8000); });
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

    static uint16_t free_port() {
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

// Reads answer as soon as their line is in: nothing is prescribed to wait.
void BM_AdbIoRead(benchmark::State& state) {
    SimDir sim;
    AdbBoard board(sim);
    AdbDevice device(sim.path());
    device.Connect(board.serial());
    time_reads(state, device, 0.0);
}
BENCHMARK(BM_AdbIoRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// The reference beside it: the same read as one `adb shell io` process.
void BM_AdbShellIoOneShotReference(benchmark::State& state) {
    SimDir sim;
    AdbBoard board(sim);
    time_calls(state, 0.0, [&]() -> int64_t {
        CommandResult r = run_command(board.adb(), {"-s", board.serial(), "shell", "io -4 -l 4 0xfd5f8000"}, false);
        size_t colon = r.output.find(':');
        return colon == std::string::npos ? -1 : std::stoll(r.output.substr(colon + 1), nullptr, 16);
    });
}
BENCHMARK(BM_AdbShellIoOneShotReference)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_OcdIoRead(benchmark::State& state) {
    SimDir sim;
    OcdDevice device(sim.path(), sim.port());
    device.Connect("bench");
    device.DoHalt();
    time_reads(state, device, 0.0);
}
BENCHMARK(BM_OcdIoRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Reads answer as soon as the prompt after them is in: nothing is prescribed
// to wait. The same read from a stock OpenOCD (the simulator started with
// -f) goes by `mdw`.
void BM_OcdStockIoRead(benchmark::State& state) {
    SimDir sim;
    std::ofstream(sim.path() / "board.cfg") << "bindto 127.0.0.1\ntelnet_port " << sim.port() << "\n";
    OcdOptions options;
    options.port = sim.port();
    options.config = "board.cfg";
    OcdDevice device(sim.path(), options);
    device.Connect("bench");
    device.DoHalt();
    time_reads(state, device, 0.0);
}
BENCHMARK(BM_OcdStockIoRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Read IOmux of the largest sample chip (HV5100, 40 registers), as the
// window's worker runs it, through each device.
const Json& hv5100_iomux() {
    static const Json iomux = [] {
        auto bytes = read_file_bytes(fs::path(LUMARO_APP_DIR) / "data" / "hv5100_large.jst");
        auto chip = bytes ? decode_chip_file(*bytes, "kzu") : std::nullopt;
        return chip ? chip->at("iomux_register") : Json::object();
    }();
    return iomux;
}

void time_read_iomux(benchmark::State& state, Device& device) {
    const IomuxReadSink sink{[](std::string) {}, {}};
    size_t registers = 0;
    for (auto _ : state) registers = read_iomux_registers(device, hv5100_iomux(), sink).size();
    state.counters["registers"] = static_cast<double>(registers);
}

void BM_ReadIomux_HV5100_Adb(benchmark::State& state) {
    SimDir sim;
    AdbBoard board(sim);
    AdbDevice device(sim.path());
    device.Connect(board.serial());
    time_read_iomux(state, device);
}
BENCHMARK(BM_ReadIomux_HV5100_Adb)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ReadIomux_HV5100_Ocd(benchmark::State& state) {
    SimDir sim;
    OcdDevice device(sim.path(), sim.port());
    device.Connect("bench");
    device.DoHalt();
    time_read_iomux(state, device);
}
BENCHMARK(BM_ReadIomux_HV5100_Ocd)->Unit(benchmark::kMillisecond)->Iterations(10);

// 2,000 lines as a 4.20 kernel prints them: rails three levels deep, each
// with consumers.
std::string large_summary() {
    std::string text = " regulator                      use open bypass  opmode voltage current     min     max\n";
    text += std::string(87, '-') + "\n";
    int lines = 2;
    for (int i = 0; lines < 2000; ++i) {
        int level = i % 3;
        std::string indent(level * 3 + 1, ' ');
        char row[200];
        std::snprintf(row, sizeof row, "%s%-*s %3d %4d %6d %7s %5dmV %5dmA %5dmV %5dmV \n", indent.c_str(),
                      30 - level * 3, ("vcc_rail_" + std::to_string(i)).c_str(), 1, 1, 0, "unknown", 1800, 0, 1800,
                      3300);
        text += row;
        std::snprintf(row, sizeof row, "%s   %-*s %3d %33dmA %5dmV %5dmV\n", indent.c_str(), 27 - level * 3,
                      ("fe" + std::to_string(i) + ".syscon:io-domains-vccio" + std::to_string(i % 8)).c_str(), 1, 0,
                      1800, 3300);
        text += row;
        lines += 2;
    }
    return text;
}

void BM_ParseRegulatorSummary2000Lines(benchmark::State& state) {
    const std::string text = large_summary();
    for (auto _ : state) {
        auto tree = create_regulator_summary_tree(text);
        benchmark::DoNotOptimize(tree);
    }
}
BENCHMARK(BM_ParseRegulatorSummary2000Lines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
