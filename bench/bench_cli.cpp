// `lumaro-cli read`, `read-iomux` and `gpio --all` as a script runs them: one whole process
// from start to exit (connecting, reading, disconnecting), against the
// simulated board behind Debian's adb client, beside the same reads as one
// `adb shell` process on the same board. Each runs on a plain board and on
// one that takes 45 ms an exchange, as a board behind a slow link does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "device/batched_reads.h"
#include "device/every_gpio.h"
#include "device/process.h"
#include "model/chip_file.h"
#include "model/gpio_port.h"
#include "model/hex.h"
#include "support/sim_board.h"

namespace {

namespace fs = std::filesystem;
using namespace lumaro;
using bench::AdbBoard;
using bench::SimDir;
using bench::time_calls;

// The HV5100 sample chip: 40 IOMUX registers.
constexpr const char* kChip = "HV5100";
constexpr size_t kIomuxRegisters = 40;

// One board per kind for all benchmarks, so that they compare on the same one.
struct SharedBoard {
    explicit SharedBoard(int late_reply_ms) {
        std::ofstream(sim.path() / "bin/linux/board.json")
            << R"({"boards": [{"serial": "BENCH01", "state": "device"}], "ocd_port": )" << sim.port()
            << R"(, "registers": {"0xfd5f8000": "0x12345678"}, "faults": {"late_reply_ms": )" << late_reply_ms
            << "}}";
        // read-iomux opens the chip from the program folder's data.
        fs::copy(fs::path(LUMARO_APP_DIR) / "data", sim.path() / "data", fs::copy_options::recursive);
        fs::copy_file(fs::path(LUMARO_APP_DIR) / "config.json", sim.path() / "config.json");
        board = std::make_unique<AdbBoard>(sim);
    }
    SimDir sim;
    std::unique_ptr<AdbBoard> board;
};

// One board at a time: each board's adb server is the process's own (its
// port is in the environment), so the board of the other kind goes first.
SharedBoard& shared_board(int late_reply_ms) {
    static std::unique_ptr<SharedBoard> shared;
    static int shared_late = -1;
    if (!shared || shared_late != late_reply_ms) {
        shared.reset();
        shared = std::make_unique<SharedBoard>(late_reply_ms);
        shared_late = late_reply_ms;
    }
    return *shared;
}

int64_t hex_value(const std::string& text) {
    size_t at = text.find("0x");
    return at == std::string::npos ? -1 : std::stoll(text.substr(at + 2), nullptr, 16);
}

int64_t run_cli(SharedBoard& shared, std::vector<std::string> command) {
    const fs::path cli = fs::path(LUMARO_APP_DIR) / "lumaro-cli";
    std::vector<std::string> args{"--program-dir", shared.sim.path().string()};
    args.insert(args.end(), command.begin(), command.end());
    CommandResult r = run_command(cli, args, false);
    if (r.status != 0) return -1;
    // gpio --all prints a title row and a row per GPIO of HV5100 (160).
    if (command[0] == "gpio") {
        const auto rows = std::count(r.output.begin(), r.output.end(), '\n');
        return rows == 1 + 160 ? 0x12345678 : -1;
    }
    // read-iomux prints a value line per register: all of them, or a failure.
    if (command[0] == "read-iomux") {
        size_t lines = 0;
        for (size_t at = r.output.find("value=0x"); at != std::string::npos; at = r.output.find("value=0x", at + 1))
            ++lines;
        return lines == kIomuxRegisters ? 0x12345678 : -1;
    }
    return hex_value(r.output);
}

void BM_CliReadWholeProcess(benchmark::State& state) {
    SharedBoard& shared = shared_board(static_cast<int>(state.range(0)));
    time_calls(state, 0.0, [&] { return run_cli(shared, {"read", "0xfd5f8000"}); });
}

void BM_CliReadIomuxWholeProcess(benchmark::State& state) {
    SharedBoard& shared = shared_board(static_cast<int>(state.range(0)));
    time_calls(state, 0.0, [&] { return run_cli(shared, {"read-iomux", "--chip", kChip}); });
}

// Every GPIO of the chip as a table, the whole process.
void BM_CliGpioAllWholeProcess(benchmark::State& state) {
    SharedBoard& shared = shared_board(static_cast<int>(state.range(0)));
    time_calls(state, 0.0, [&] { return run_cli(shared, {"gpio", "--chip", kChip, "--all"}); });
}

void BM_AdbShellIoOneShot(benchmark::State& state) {
    SharedBoard& shared = shared_board(static_cast<int>(state.range(0)));
    time_calls(state, 0.0, [&]() -> int64_t {
        CommandResult r = run_command(shared.board->adb(),
                                      {"-s", shared.board->serial(), "shell", "io -4 -l 4 0xfd5f8000"}, false);
        size_t colon = r.output.find(':');
        return colon == std::string::npos ? -1 : std::stoll(r.output.substr(colon + 1), nullptr, 16);
    });
}

// The reference for read-iomux: one `adb shell` that runs 40 reads.
void BM_AdbShellBatchedReadsReference(benchmark::State& state) {
    SharedBoard& shared = shared_board(static_cast<int>(state.range(0)));
    std::string reads;
    for (size_t i = 0; i < kIomuxRegisters; ++i)
        reads += (i ? "; " : "") + fmt::format("io -4 -l 4 0x{:08x}", 0xfd5f8000 - 4 * i);
    time_calls(state, 0.0, [&]() -> int64_t {
        CommandResult r = run_command(shared.board->adb(), {"-s", shared.board->serial(), "shell", reads}, false);
        size_t colon = r.output.find(':');
        return colon == std::string::npos ? -1 : std::stoll(r.output.substr(colon + 1), nullptr, 16);
    });
}

// The words gpio --all reads on HV5100, as Lumaro lists them: the IOMUX
// registers for the functions, then every GPIO's settings.
std::vector<uint32_t> gpio_all_words() {
    const auto bytes = read_file_bytes(fs::path(LUMARO_APP_DIR) / "data" / (std::string(kChip) + ".jst"));
    const std::optional<ChipDoc> chip = bytes ? decode_chip_file(*bytes, "kzu") : std::nullopt;
    if (!chip) return {};
    return addresses_read([&](const WordReader& read) {
        for (const auto& [name, reg] : (*chip)["iomux_register"].items()) {
            const ChipValue& address = reg.at("address");
            read(address.is_string() ? parse_hex(std::string(address.str())) : address.get<uint32_t>());
        }
        const ChipValue& op = (*chip)["gpio_op_data"];
        const RegisterAccess io{read, {}};
        for (const std::string& gpio : gpio_members(op)) {
            GpioRowCells cells;
            read_gpio_port(op, gpio, io, cells);
        }
    });
}

// The reference for gpio --all: one `adb shell` that runs the same reads.
void BM_AdbShellGpioAllReadsReference(benchmark::State& state) {
    SharedBoard& shared = shared_board(static_cast<int>(state.range(0)));
    const std::vector<uint32_t> words = gpio_all_words();
    std::string reads;
    for (uint32_t word : words) reads += (reads.empty() ? "" : "; ") + fmt::format("io -4 -l 4 0x{:08x}", word);
    time_calls(state, 0.0, [&]() -> int64_t {
        CommandResult r = run_command(shared.board->adb(), {"-s", shared.board->serial(), "shell", reads}, false);
        const auto rows = std::count(r.output.begin(), r.output.end(), '\n');
        return r.status == 0 && rows == static_cast<std::ptrdiff_t>(words.size()) ? 0x12345678 : -1;
    });
    state.counters["reads"] = static_cast<double>(words.size());
}

}  // namespace

int main(int argc, char** argv) {
    // Every benchmark on the plain board first, then every one on the slow
    // board: a board is set up once for all that use it.
    const std::pair<const char*, void (*)(benchmark::State&)> benchmarks[] = {
        {"BM_CliReadWholeProcess", BM_CliReadWholeProcess},
        {"BM_CliReadIomuxWholeProcess", BM_CliReadIomuxWholeProcess},
        {"BM_CliGpioAllWholeProcess", BM_CliGpioAllWholeProcess},
        {"BM_AdbShellIoOneShot", BM_AdbShellIoOneShot},
        {"BM_AdbShellBatchedReadsReference", BM_AdbShellBatchedReadsReference},
        {"BM_AdbShellGpioAllReadsReference", BM_AdbShellGpioAllReadsReference},
    };
    for (int late_reply_ms : {0, 45})
        for (const auto& [name, function] : benchmarks)
            benchmark::RegisterBenchmark(name, function)
                ->Arg(late_reply_ms)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(20);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
