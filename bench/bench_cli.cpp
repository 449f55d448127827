// `lumaro-cli read` as a script runs it: one whole process from start to exit
// (connecting, reading, disconnecting), against the simulated board behind
// Debian's adb client, beside the same read as one `adb shell io` process on
// the same board.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "device/process.h"
#include "support/sim_board.h"

namespace {

namespace fs = std::filesystem;
using namespace lumaro;
using bench::AdbBoard;
using bench::SimDir;
using bench::time_calls;

// One board for both benchmarks, so that they compare on the same one.
struct SharedBoard {
    SimDir sim;
    AdbBoard board{sim};
};

SharedBoard& shared_board() {
    static SharedBoard shared;
    return shared;
}

int64_t hex_value(const std::string& text) {
    size_t at = text.find("0x");
    return at == std::string::npos ? -1 : std::stoll(text.substr(at + 2), nullptr, 16);
}

void BM_CliReadWholeProcess(benchmark::State& state) {
    SharedBoard& shared = shared_board();
    const fs::path cli = fs::path(LUMARO_APP_DIR) / "lumaro-cli";
    const std::vector<std::string> args{"--program-dir", shared.sim.path().string(), "read", "0xfd5f8000"};
    time_calls(state, 0.0, [&]() -> int64_t {
        CommandResult r = run_command(cli, args, false);
        return r.status == 0 ? hex_value(r.output) : -1;
    });
}
BENCHMARK(BM_CliReadWholeProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_AdbShellIoOneShot(benchmark::State& state) {
    SharedBoard& shared = shared_board();
    time_calls(state, 0.0, [&]() -> int64_t {
        CommandResult r =
            run_command(shared.board.adb(), {"-s", shared.board.serial(), "shell", "io -4 -l 4 0xfd5f8000"}, false);
        size_t colon = r.output.find(':');
        return colon == std::string::npos ? -1 : std::stoll(r.output.substr(colon + 1), nullptr, 16);
    });
}
BENCHMARK(BM_AdbShellIoOneShot)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
