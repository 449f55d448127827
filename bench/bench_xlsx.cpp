// GPIO workbook export of the largest sample chip (budget: 300 ms for 160
// GPIOs), split into planning the rows and the whole export with the save.
// The sample chips come from the build's chip generator; without them a
// 160-GPIO chip is made up here.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include <fmt/format.h>

#include "model/json.h"
#include "support/synthetic_chip.h"
#include "xlsx/gpio_workbook.h"

namespace fs = std::filesystem;
using namespace lumaro;

namespace {

// The generated chip with the most GPIOs, or the made-up one.
const ChipDoc& largest_chip() {
    static const ChipDoc chip = ChipDoc::from_json([] {
        const fs::path dir = fs::path(LUMARO_APP_DIR).parent_path() / "chips";
        Json best;
        std::size_t best_count = 0;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dir, ec)) {
            if (entry.path().extension() != ".json") continue;
            std::ifstream in(entry.path());
            Json c = Json::parse(in, nullptr, false);
            if (!c.is_object() || !c.contains("gpio_op_data")) continue;
            std::size_t n = c["gpio_op_data"].value("members", Json::array()).size();
            if (n > best_count) {
                best_count = n;
                best = std::move(c);
            }
        }
        return best_count > 0 ? best : bench::synthetic_gpio_chip(160, "SYN160");
    }());
    return chip;
}

fs::path template_file() { return fs::path(LUMARO_SOURCE_DIR) / "template.xlsx"; }

void label(benchmark::State& state, const ChipValue& chip) {
    state.SetLabel(chip.contains("chip") ? chip["chip"].get<std::string>() : "?");
    state.counters["gpios"] = static_cast<double>(chip["gpio_op_data"]["members"].size());
}

void BM_PlanGpioWorkbook(benchmark::State& state) {
    const ChipValue& chip = largest_chip();
    for (auto _ : state) benchmark::DoNotOptimize(plan_gpio_workbook(chip));
    label(state, chip);
}
BENCHMARK(BM_PlanGpioWorkbook)->Unit(benchmark::kMillisecond);

void BM_ExportGpioWorkbook(benchmark::State& state, const ChipDoc& chip) {
    const fs::path out = fs::temp_directory_path() / fmt::format("bench_xlsx_{}.xlsx", ::getpid());
    for (auto _ : state) {
        if (export_gpio_workbook(template_file(), out, chip) != GPIO_XLS_OK) {
            state.SkipWithError("export failed");
            break;
        }
    }
    std::error_code ec;
    fs::remove(out, ec);
    label(state, chip);
}
BENCHMARK_CAPTURE(BM_ExportGpioWorkbook, largest_sample, largest_chip())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportGpioWorkbook, synthetic_160, ChipDoc::from_json(bench::synthetic_gpio_chip(160, "SYN160")))->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
