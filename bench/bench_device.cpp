// One register read against the board simulator, less the waits the device
// must make, and parsing a large regulator summary. The ADB reads go through
// Debian's adb client and an adb server of this run's own to the simulator's
// adbd, with a one-shot `adb shell io` measured beside them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "device/adb_device.h"
#include "device/batched_reads.h"
#include "device/board_word.h"
#include "device/claim_check.h"
#include "device/every_gpio.h"
#include "device/iomux_read.h"
#include "model/chip_file.h"
#include "device/ocd_device.h"
#include "device/process.h"
#include "device/regulator_summary.h"
#include "support/sim_board.h"

namespace {

namespace fs = std::filesystem;
using namespace lumaro;
using bench::AdbBoard;
using bench::SimDir;
using bench::time_calls;

constexpr double kPrescribedReadWait = 0.1;  // seconds, before the reply is read

template <typename Device>
void time_reads(benchmark::State& state, Device& device, double wait = kPrescribedReadWait) {
    time_calls(state, wait, [&] { return device.IoRead(0xfd5f8000); });
}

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
const ChipValue& hv5100_member(std::string_view member) {
    static const std::optional<ChipDoc> chip = [] {
        auto bytes = read_file_bytes(fs::path(LUMARO_APP_DIR) / "data" / "HV5100.jst");
        return bytes ? decode_chip_file(*bytes, "kzu") : std::nullopt;
    }();
    return chip ? chip->root().at(member) : ChipValue::empty_object();
}

const ChipValue& hv5100_iomux() { return hv5100_member("iomux_register"); }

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

// The median of the calls, as "median_ms".
template <typename Call>
void time_median(benchmark::State& state, Call call) {
    std::vector<double> times;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(call());
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    if (!times.empty()) state.counters["median_ms"] = times[times.size() / 2] * 1000.0;
}

// Every GPIO of HV5100 (160) as the GPIO page's Read All and gpio --all read
// them: a few large batches. The argument is the batch size in words.
RegisterAccess bench_read_access(Device& device) {
    RegisterAccess io{[&device](uint32_t address) { return read_board_word(&device, address); }, {}};
    describe_commands(io, device);
    return io;
}

void BM_ReadEveryGpio_HV5100_Adb(benchmark::State& state) {
    SimDir sim;
    AdbBoard board(sim);
    AdbDevice device(sim.path());
    device.Connect(board.serial());
    const ChipValue& op = hv5100_member("gpio_op_data");
    const RegisterAccess io = bench_read_access(device);
    size_t gpios = 0, failed = 0;
    time_median(state, [&] {
        const std::vector<GpioReading> readings =
            read_every_gpio(device, op, io, {}, {}, static_cast<size_t>(state.range(0)));
        gpios = readings.size();
        failed = std::count_if(readings.begin(), readings.end(), [](const GpioReading& r) { return !r.failure().empty(); });
        return gpios;
    });
    if (failed) state.SkipWithError("some reads failed");
    state.counters["gpios"] = static_cast<double>(gpios);
}
BENCHMARK(BM_ReadEveryGpio_HV5100_Adb)->Arg(kEveryGpioBatchWords)->Arg(128)->Unit(benchmark::kMillisecond)->Iterations(10);

// The reference beside it: the same GPIOs one by one, each in a batch of its
// own, as the GPIO page's Read reads one.
void BM_ReadEachGpio_HV5100_Adb_Reference(benchmark::State& state) {
    SimDir sim;
    AdbBoard board(sim);
    AdbDevice device(sim.path());
    device.Connect(board.serial());
    const ChipValue& op = hv5100_member("gpio_op_data");
    const RegisterAccess io = bench_read_access(device);
    const std::vector<std::string> names = gpio_members(op);
    time_median(state, [&] {
        for (const std::string& gpio : names) {
            GpioRowCells cells;
            benchmark::DoNotOptimize(read_gpio_port_batched(device, op, gpio, io, cells));
        }
        return names.size();
    });
    state.counters["gpios"] = static_cast<double>(names.size());
}
BENCHMARK(BM_ReadEachGpio_HV5100_Adb_Reference)->Unit(benchmark::kMillisecond)->Iterations(3);

// What Read IOmux adds in the window on a board with debugfs: one `cat` of
// every pin controller's pinmux-pins (four banks, 128 rows) and reading it.
void BM_ReadPinClaims_Adb(benchmark::State& state) {
    SimDir sim(R"(, "pin_claims": [{"pin": "gpio0a1", "gpio_owner": "gpio0:1"},
                   {"pin": "gpio3d7", "owner": "fe650000.serial", "function": "uart2", "group": "uart2m0-xfer"}])");
    AdbBoard board(sim);
    AdbDevice device(sim.path());
    device.Connect(board.serial());
    time_median(state, [&] { return read_pin_claims(device).pins().size(); });
}
BENCHMARK(BM_ReadPinClaims_Adb)->Unit(benchmark::kMillisecond)->Iterations(20);

// Five controllers of 160 pins each, a third of them claimed.
void BM_ParsePinmuxPins800Rows(benchmark::State& state) {
    std::string text;
    for (int controller = 0; controller < 5; ++controller) {
        text += "Pinmux settings per pin\nFormat: pin (name): mux_owner gpio_owner hog?\n";
        for (int pin = 0; pin < 160; ++pin) {
            const std::string name = "gpio" + std::to_string(pin / 32) + "-" + std::to_string(pin % 32);
            text += "pin " + std::to_string(pin) + " (" + name + "): ";
            text += pin % 3 ? "(MUX UNCLAIMED) (GPIO UNCLAIMED)\n"
                            : "fe650000.serial (GPIO UNCLAIMED) function uart2 group uart2m0-xfer\n";
        }
    }
    time_median(state, [&] { return parse_pinmux_pins(text).pins().size(); });
}
BENCHMARK(BM_ParsePinmuxPins800Rows)->Unit(benchmark::kMillisecond);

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

size_t count_rows(const RegulatorNode& node) {
    size_t rows = 0;
    for (const auto& child : node.children()) rows += 1 + count_rows(*child);
    return rows;
}

// Runs the Python reference parser on the summary; gives its median
// milliseconds, or 0 when it did not report.
double python_parse_ms(const std::string& text, size_t rows, int runs) {
    SimDir dir;
    fs::path file = dir.path() / "regulator_summary";
    std::ofstream(file, std::ios::binary) << text;
    CommandResult r = run_command("/usr/bin/python3",
                                  {std::string(LUMARO_SOURCE_DIR) + "/bench/regulator_summary_reference.py", file.string(),
                                   std::to_string(rows), std::to_string(runs)},
                                  false);
    return r.status == 0 ? std::atof(r.output.c_str()) : 0;
}

// Ours timed as the script times itself: the median of as many runs.
double our_parse_ms(const std::string& text, int runs) {
    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        auto tree = create_regulator_summary_tree(text);
        benchmark::DoNotOptimize(tree);
        tree.reset();
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(seconds.begin(), seconds.begin() + runs / 2, seconds.end());
    return seconds[runs / 2] * 1e3;
}

void BM_ParseRegulatorSummaryVsPython(benchmark::State& state) {
    const std::string text = large_summary();
    const auto tree = create_regulator_summary_tree(text);
    const size_t rows = tree ? count_rows(tree->root()) : 0;
    constexpr int kRuns = 50;
    double python = 0, ours = 0;
    for (auto _ : state) {
        python = python_parse_ms(text, rows, kRuns);
        ours = our_parse_ms(text, kRuns);
    }
    if (python <= 0) {
        state.SkipWithError("python3 did not report");
        return;
    }
    state.counters["python_ms"] = python;
    state.counters["ours_ms"] = ours;
    state.counters["ratio"] = python / ours;
    std::printf("regulator summary, %zu rows: Python %.3f ms; ours %.3f ms; ratio %.1f\n", rows, python, ours,
                python / ours);
}
BENCHMARK(BM_ParseRegulatorSummaryVsPython)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
