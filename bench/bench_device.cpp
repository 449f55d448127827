// One register read against the board simulator, less the waits the device
// must make, and parsing a large regulator summary.
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "device/adb_device.h"
#include "device/ocd_device.h"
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

template <typename Device>
void time_reads(benchmark::State& state, Device& device) {
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        int64_t value = device.IoRead(0xfd5f8000);
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (value != 0x12345678) state.SkipWithError("wrong value");
        state.SetIterationTime(elapsed.count() - kPrescribedReadWait);
    }
}

void BM_AdbIoReadBeyondWaits(benchmark::State& state) {
    SimDir sim;
    AdbDevice device(sim.path());
    device.Connect("BENCH01");
    time_reads(state, device);
}
BENCHMARK(BM_AdbIoReadBeyondWaits)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_OcdIoReadBeyondWaits(benchmark::State& state) {
    SimDir sim;
    OcdDevice device(sim.path(), sim.port());
    device.Connect("bench");
    device.DoHalt();
    time_reads(state, device);
}
BENCHMARK(BM_OcdIoReadBeyondWaits)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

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
