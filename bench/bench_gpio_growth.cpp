// How the commands that read every GPIO's settings grow with the chip:
// `gpio --all`, `snapshot save` and `export-dts` as whole lumaro-cli
// processes on made-up chips of 1,600, 6,400 and 25,600 GPIOs, against the
// simulated board. Counted is lumaro-cli's own CPU time (not the board
// simulator's, which runs as its child), the median of a few runs, and the
// growth from one size to the next, 4x the GPIOs: linear work grows 4x.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "model/chip_file.h"
#include "support/sim_board.h"
#include "support/synthetic_chip.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace lumaro;

constexpr unsigned kSizes[] = {1600, 6400, 25600};

std::string chip_name(unsigned gpios) { return fmt::format("SYN{}", gpios); }

// A program folder with the simulator as adb and one chip file per size.
const bench::SimDir& program_dir() {
    static const bench::SimDir sim = [] {
        bench::SimDir dir;
        fs::create_directories(dir.path() / "data");
        fs::copy_file(fs::path(LUMARO_APP_DIR) / "config.json", dir.path() / "config.json");
        for (unsigned gpios : kSizes)
            std::ofstream(dir.path() / "data" / (chip_name(gpios) + ".jst"), std::ios::binary)
                << rc4_crypt("kzu", bench::synthetic_gpio_chip(gpios, chip_name(gpios)).dump(4));
        return dir;
    }();
    return sim;
}

// CPU seconds of a process that has ended and is not yet reaped: the
// scheduler's nanoseconds for its (only) thread.
double zombie_cpu_seconds(pid_t pid) {
    std::ifstream in(fmt::format("/proc/{}/schedstat", pid));
    double ns = -1;
    in >> ns;
    return ns / 1e9;
}

// Runs lumaro-cli with args; its CPU seconds, or -1 when it failed.
double cli_cpu_seconds(const std::vector<std::string>& args) {
    const fs::path out = program_dir().path() / "out.txt";
    std::vector<std::string> all{(fs::path(LUMARO_APP_DIR) / "lumaro-cli").string(), "--program-dir",
                                 program_dir().path().string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) return -1;
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    const double cpu = zombie_cpu_seconds(pid);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? cpu : -1;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// args names the chip as "{chip}"; runs: per size, the median is kept.
void cpu_growth(benchmark::State& state, std::vector<std::string> args, int runs) {
    std::vector<double> cpu;
    for (auto _ : state) {
        cpu.clear();
        for (unsigned gpios : kSizes) {
            std::vector<std::string> these = args;
            for (std::string& a : these)
                if (a == "{chip}") a = chip_name(gpios);
            std::vector<double> times;
            for (int i = 0; i < runs; ++i) times.push_back(cli_cpu_seconds(these));
            if (*std::min_element(times.begin(), times.end()) < 0) return state.SkipWithError("lumaro-cli failed");
            cpu.push_back(median(times));
        }
    }
    std::string line = fmt::format("{:<14}", args[0]);
    for (size_t i = 0; i < cpu.size(); ++i) {
        state.counters[fmt::format("cpu_s_{}", kSizes[i])] = cpu[i];
        line += fmt::format("  {} GPIOs {:.3f} s", kSizes[i], cpu[i]);
    }
    for (size_t i = 1; i < cpu.size(); ++i) {
        state.counters[fmt::format("growth_{}", kSizes[i])] = cpu[i] / cpu[i - 1];
        line += fmt::format("  x{:.1f}", cpu[i] / cpu[i - 1]);
    }
    std::printf("%s (CPU per 4x GPIOs)\n", line.c_str());
}

void BM_GpioAllCpuGrowth(benchmark::State& state) { cpu_growth(state, {"gpio", "--chip", "{chip}", "--all"}, 3); }
BENCHMARK(BM_GpioAllCpuGrowth)->Iterations(1)->Unit(benchmark::kSecond);

void BM_SnapshotSaveCpuGrowth(benchmark::State& state) {
    const std::string file = (program_dir().path() / "snapshot.json").string();
    cpu_growth(state, {"snapshot", "--chip", "{chip}", "save", file}, 3);
}
BENCHMARK(BM_SnapshotSaveCpuGrowth)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ExportDtsCpuGrowth(benchmark::State& state) {
    const std::string file = (program_dir().path() / "pins.dtsi").string();
    cpu_growth(state, {"export-dts", "--chip", "{chip}", file}, 3);
}
BENCHMARK(BM_ExportDtsCpuGrowth)->Iterations(1)->Unit(benchmark::kSecond);

// Reading the IOMUX alone, for comparison: it never walked a table per pin.
void BM_ReadIomuxCpuGrowth(benchmark::State& state) { cpu_growth(state, {"read-iomux", "--chip", "{chip}"}, 3); }
BENCHMARK(BM_ReadIomuxCpuGrowth)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
