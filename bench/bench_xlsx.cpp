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
#include "xlsx/gpio_workbook.h"

namespace fs = std::filesystem;
using namespace lumaro;

namespace {

// Four functions per pin, the drive strength split over two registers: about
// the shape of the big sample chips.
Json synthetic_chip(unsigned gpios) {
    Json chip = {{"chip", "SYN160"}, {"pin", Json::object()}, {"ip", Json::object()},
                 {"iomux_register", Json::object()}, {"power_domain", {{"vccio_key", Json::array()}, {"pmuio_key", Json::array()}}}};
    Json gpio_map = Json::object(), periph_map = Json::object();
    Json op = {{"members", Json::array()}};
    for (const char* t : {"set_gpio", "pull_gpio", "ddr_gpio", "dr_gpio", "input_gpio", "schmitt_gpio", "ds_gpio", "gpio_read"})
        op[t] = Json::object();
    for (unsigned i = 0; i < gpios; ++i) {
        const unsigned bank = i / 32, group = (i / 8) % 4, pin = i % 8;
        const std::string member = fmt::format("gpio{}{}{}", bank, char('a' + group), pin);
        const std::string function = fmt::format("gpio{}_{}{}", bank, char('a' + group), pin);
        const std::string reg = fmt::format("iomux_gpio{}{}_{}", bank, char('a' + group), pin / 4);
        const std::string field = member + "_sel";
        const unsigned offset = (pin % 4) * 4;
        const std::string pin_name = fmt::format("PIN{}", i);
        std::string functions = function;
        gpio_map[function] = {pin_name, member, "", fmt::format("{},4,0", offset), reg, field};
        for (unsigned f = 1; f < 4; ++f) {
            const std::string sig = fmt::format("ip{}_sig{}", f, i);
            periph_map[sig] = {pin_name, member, "", fmt::format("{},4,{}", offset, f), reg, field};
            functions += "/" + sig;
        }
        chip["pin"][pin_name] = {{"type", 0}, {"name", functions}};
        Json& r = chip["iomux_register"][reg];
        if (r.is_null()) r = {{"address", 0xFD5F8000u + 4 * static_cast<unsigned>(chip["iomux_register"].size())}, {"fields", Json::array()}};
        r["fields"].push_back(field);
        r[field] = {offset, 4};

        auto record = [&](unsigned base, unsigned off, unsigned len, std::initializer_list<const char*> names) {
            Json rec = {{"address", fmt::format("0x{:08X}", base + 4 * bank)}, {"offset", off}, {"length", len}};
            unsigned v = 0;
            for (const char* n : names)
                rec[n] = fmt::format("0x{:08x}", (((1u << len) - 1) << (16 + off)) | ((v++ & ((1u << len) - 1)) << off));
            return rec;
        };
        op["members"].push_back(member);
        op["pull_gpio"][member] = record(0xFD5F9000, pin * 2, 2, {"normal", "pullup", "pulldown", "buskeeper"});
        op["ddr_gpio"][member] = record(0xFEC50008, pin, 1, {"input", "output"});
        op["dr_gpio"][member] = record(0xFEC50000, pin, 1, {"low", "high"});
        op["input_gpio"][member] = record(0xFD5F9100, pin, 1, {"disable", "enable"});
        op["schmitt_gpio"][member] = record(0xFD5F9200, pin, 1, {"noschmitt", "schmitt"});
        op["ds_gpio"][member] = Json::array({record(0xFD5F9300, pin * 2, 2, {"l0", "l1", "l2", "l3", "l4", "l5"}),
                                             record(0xFD5F9400, pin, 1, {"l0", "l1", "l2", "l3", "l4", "l5"})});
        op["gpio_read"][member] = {{"address", fmt::format("0x{:08X}", 0xFEC50070 + 4 * bank)}, {"offset", pin}, {"length", 1}};
    }
    chip["ip"]["gpio"] = {{"mode", Json::array()}, {"signal", Json::array()}, {"map", gpio_map}};
    chip["ip"]["periph"] = {{"mode", Json::array()}, {"signal", Json::array()}, {"map", periph_map}};
    chip["gpio_op_data"] = op;
    return chip;
}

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
        return best_count > 0 ? best : synthetic_chip(160);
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
BENCHMARK_CAPTURE(BM_ExportGpioWorkbook, synthetic_160, ChipDoc::from_json(synthetic_chip(160)))->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
