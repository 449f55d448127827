// Opening a chip builds the four tables; every keystroke in the Pin page's
// search box filters, sorts and redraws every shown row. Both run on a
// synthetic 400-pin chip and on the largest generated sample chip, if any.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "model/json.h"
#include "model/pin_finder.h"
#include "model/ppr.h"

using namespace lumaro;

namespace {

// 400 pins of 4 to 7 functions each (one GPIO function, peripheral signals of
// 48 IPs in two pin groups), 4-bit mux fields four to a register, 10 domains.
Json synthetic_chip(int pin_count) {
    static const char* kKinds[] = {"uart", "spi", "i2c", "pwm", "i2s", "sdmmc", "can", "eth"};
    Json chip;
    chip["chip"] = "SYN400";
    Json pins = Json::object();
    Json ips = Json::object();
    Json iomux = Json::object();
    Json domains = Json::object();
    domains["vccio_key"] = Json::array();
    domains["pmuio_key"] = Json::array();

    // Looks up an IP's record and creates it with its three members on first request, so callers
    // can index "map" and "signal" without checking. Even the duplicate test further down creates
    // the record if the IP is new.
    auto ip_of = [&](const std::string& name) -> Json& {
        if (!ips.contains(name))
            ips[name] = Json{{"map", Json::object()}, {"mode", Json::array({"M0", "M1"})}, {"signal", Json::array()}};
        return ips[name];
    };

    for (int i = 0; i < pin_count; ++i) {
        // The index alone fixes every name, so each run measures the same chip. Pin 45 gives bank
        // 1, group 'b' (45 % 32 = 13, 13 / 8 = 1) and digit 5: function gpio1_b5, member gpio1b5,
        // ball F3 (45 % 20 = 5, 45 / 20 + 1 = 3).
        int bank = i / 32;
        char group = static_cast<char>('a' + (i % 32) / 8);
        int digit = i % 8;
        std::string gpio_fn = fmt::format("gpio{}_{}{}", bank, group, digit);
        std::string member = fmt::format("gpio{}{}{}", bank, group, digit);
        std::string pin = fmt::format("{}{}", static_cast<char>('A' + i % 20), i / 20 + 1);
        // Subtracting 32 turns the ASCII group letter into upper case. Digits 0 to 3 go to the L
        // register and 4 to 7 to H, so gpio1b5 lands in GRF_GPIO1B_IOMUX_H.
        std::string reg = fmt::format("GRF_GPIO{}{}_IOMUX_{}", bank, static_cast<char>(group - 32), digit / 4 ? "H" : "L");
        std::string field = member + "_sel";
        // The bit position restarts in each register: digits 4 to 7 get offsets 0, 4, 8 and 12, so
        // the 4-bit fields never overlap.
        unsigned offset = (digit % 4) * 4;

        // The right side is evaluated before the new key is inserted, so size() counts the
        // registers made so far: the first gets 0xFD5F8000, the second 0xFD5F8004.
        if (!iomux.contains(reg))
            iomux[reg] = Json{{"address", 0xFD5F8000u + 4u * static_cast<unsigned>(iomux.size())}, {"fields", Json::array()}};
        // A field is recorded twice: its name in "fields", and its offset and width in a member of
        // that name beside "address" and "fields".
        iomux[reg]["fields"].push_back(field);
        iomux[reg][field] = Json::array({offset, 4});

        // Enters one function of the current pin under its IP, in both "map" and "signal", which
        // have to list the same names. The fourth map element packs offset, width and mux value as
        // text: for pin 45 with mux 3 it is "4,4,3".
        auto add_signal = [&](const std::string& ip, const std::string& signal, int mux) {
            Json& rec = ip_of(ip);
            rec["map"][signal] = Json::array({pin, member, "", fmt::format("{},4,{}", offset, mux), reg, field});
            rec["signal"].push_back(signal);
        };
        std::vector<std::string> functions{gpio_fn};
        add_signal(fmt::format("GPIO{}", bank), gpio_fn, 0);
        // Between 3 and 6 peripheral functions, which with the GPIO function gives the 4 to 7 per
        // pin.
        int peripherals = 3 + i % 4;
        for (int j = 0; j < peripherals; ++j) {
            // 48 is 8 kinds times 6 numbers: k % 8 picks the kind and k / 8 the number. The step
            // of 13 shares no factor with 48, so the functions of one pin all fall on different
            // IPs. Pin 45 with j = 0 gives 315 % 48 = 27, which is pwm3.
            int k = (i * 7 + j * 13) % 48;
            std::string ip = fmt::format("{}{}", kKinds[k % 8], k / 8);
            std::string signal = fmt::format("{}_s{}_m{}", ip, i % 37, (i / 37 + j) % 2);
            // Names can recur: pin 0 with j = 0 and pin 111 with j = 3 both come to uart0_s0_m0.
            // The pin index is appended to the later one (uart0_s0_m0_111), as otherwise it would
            // overwrite the earlier map entry.
            if (ip_of(ip)["map"].contains(signal)) signal += fmt::format("_{}", i);
            // Peripherals take the odd mux values 1 to 11, which fit the 4-bit field and stay
            // clear of the GPIO function's 0.
            add_signal(ip, signal, 1 + j * 2);
            functions.push_back(signal);
        }
        std::string name;
        for (const auto& f : functions) name += (name.empty() ? "" : "/") + f;
        pins[pin] = Json{{"type", i % 9 == 0 ? 4 : 0}, {"name", name}};

        // Forty consecutive pins share a domain. Pin 79 falls in pmuio1 and pin 80 in vccio2, as
        // the number runs on across both prefixes.
        std::string domain = fmt::format("{}io{}", i < 80 ? "pmu" : "vcc", i / 40);
        if (!domains.contains(domain)) {
            // A domain's name is listed under its key just once, when its first pin arrives; later
            // pins only extend its "gpio" list.
            domains[i < 80 ? "pmuio_key" : "vccio_key"].push_back(domain);
            domains[domain] = Json{{"gpio", Json::array()}, {"default", "1.8V/3.3V"}};
        }
        domains[domain]["gpio"].push_back(member);
    }
    chip["pin"] = std::move(pins);
    chip["ip"] = std::move(ips);
    chip["iomux_register"] = std::move(iomux);
    chip["power_domain"] = std::move(domains);
    return chip;
}

// The largest chip description JSON the build generated, or nothing.
std::optional<ChipDoc> largest_sample_chip() {
    std::filesystem::path dir = std::filesystem::path(LUMARO_APP_DIR).parent_path() / "chips";
    std::error_code ec;
    std::filesystem::path best;
    std::uintmax_t best_size = 0;
    // With the error code overload a missing directory yields an empty range instead of an
    // exception, so best stays empty and the function returns nothing.
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (entry.path().extension() != ".json") continue;
        // A file whose size cannot be read is passed over; the next successful call clears ec
        // again.
        if (auto size = entry.file_size(ec); !ec && size > best_size) {
            best_size = size;
            best = entry.path();
        }
    }
    if (best.empty()) return std::nullopt;
    std::ifstream in(best);
    std::stringstream text;
    text << in.rdbuf();
    auto chip = ChipDoc::parse(text.str());
    // Only the largest file is tried. If it does not parse or has no "pin" member, the result is
    // nothing, not the next largest.
    if (!chip || !(*chip)->is_object() || !(*chip)->contains("pin")) return std::nullopt;
    return chip;
}

// Times construction and destruction of all four tables in each iteration. The order matters: pins
// and routes take the address of signals, and routes that of power, so those must be built first
// and outlive them.
void build_tables(benchmark::State& state, const ChipValue& chip) {
    for (auto _ : state) {
        SignalDS signals(chip);
        PinPanelDS pins(chip, ChipValue::empty_object(), &signals);
        PowerDS power(chip["power_domain"]);
        RoutePanelDS routes(ChipValue::empty_object(), &signals, &power);
        // Using the sizes gives the compiler a visible result, so it cannot drop the construction
        // as dead work.
        benchmark::DoNotOptimize(pins.size() + routes.size() + power.size());
    }
}

void build_iomux_index(benchmark::State& state, const ChipValue& chip) {
    for (auto _ : state) {
        IomuxIndex iomux(chip["iomux_register"]);
        benchmark::DoNotOptimize(iomux.registers().size());
    }
}

// One search-box change as the Pin page handles it: new filter text, the
// filtered and sorted rows, and the 18 cell texts of each.
void filter_keystroke(benchmark::State& state, const ChipValue& chip, std::vector<std::string> texts, bool sorted) {
    // Tables and sort keys are set up before the loop, so only the work per keystroke is timed.
    SignalDS signals(chip);
    PinPanelDS pins(chip, ChipValue::empty_object(), &signals);
    if (sorted) {
        pins.add_sort("gpio");
        pins.add_sort("pin");
    }
    // Declared outside the loop so that clear() keeps the row storage from one keystroke to the
    // next; the cell strings are still made anew.
    std::vector<std::array<std::string, 2 + kPinFunctionCount>> grid;
    std::size_t n = 0;
    std::size_t shown = 0;
    for (auto _ : state) {
        // Cycles through the texts, one per iteration; texts needs at least one entry because its
        // size is the divisor.
        pins.set_filter_text(texts[n++ % texts.size()]);
        std::vector<std::size_t> rows = pins.view();
        grid.clear();
        grid.reserve(rows.size());
        for (std::size_t row : rows) {
            PinCells cells = pins.cells(row);
            auto& line = grid.emplace_back();
            line[0] = cells.pin;
            line[1] = cells.gpio;
            for (std::size_t c = 0; c < kPinFunctionCount; ++c) line[2 + c] = cells.functions[c];
            benchmark::DoNotOptimize(cells.marks);
        }
        shown += rows.size();
        benchmark::DoNotOptimize(grid.data());
    }
    // The mean number of rows shown per keystroke, averaged over the different texts, not the
    // count for the last one.
    state.counters["rows"] = static_cast<double>(shown) / static_cast<double>(state.iterations());
    state.counters["pins"] = static_cast<double>(pins.size());
}

// One keystroke in Find Pin: the text searched in every name of every pin,
// and the rows of the result list as the dialog writes them.
void find_pin_keystroke(benchmark::State& state, const ChipValue& chip, std::vector<std::string> texts) {
    SignalDS signals(chip);
    PinPanelDS pins(chip, ChipValue::empty_object(), &signals);
    // Built once ahead of the loop, so its construction is not part of the measured time.
    const PinFinder finder(pins);
    std::size_t n = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        const std::vector<FoundPin> result = finder.find(texts[n++ % texts.size()]);
        // Formats every function of each hit and sums the lengths, so that the cost of producing
        // the text is included and its result is used.
        std::size_t chars = 0;
        for (const FoundPin& p : result)
            for (const MuxFunction& f : p.functions) chars += mux_function_text(f).size();
        found += result.size();
        benchmark::DoNotOptimize(chars);
    }
    state.counters["rows"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

// Registers the whole set for one chip, with label as the last part of each name, as in
// BuildFourTables/synthetic400. Nothing runs yet: std::cref stores a reference rather than a copy,
// so the chip must live until the benchmarks have run.
void register_for(const std::string& label, const ChipValue& chip) {
    benchmark::RegisterBenchmark(("BuildFourTables/" + label).c_str(), build_tables, std::cref(chip))->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BuildIomuxIndex/" + label).c_str(), build_iomux_index, std::cref(chip))
        ->Unit(benchmark::kMicrosecond);
    // Typing "uart": a search anywhere in the peripheral functions.
    benchmark::RegisterBenchmark(("Keystroke/search/" + label).c_str(), filter_keystroke, std::cref(chip),
                                 std::vector<std::string>{"u", "ua", "uar", "uart"}, true)
        ->Unit(benchmark::kMicrosecond);
    // Typing "gpio1_": anchored at the GPIO function, most rows stay.
    benchmark::RegisterBenchmark(("Keystroke/gpio/" + label).c_str(), filter_keystroke, std::cref(chip),
                                 std::vector<std::string>{"gpio", "gpio1", "gpio1_"}, true)
        ->Unit(benchmark::kMicrosecond);
    // Clearing the box: every row comes back.
    benchmark::RegisterBenchmark(("Keystroke/all/" + label).c_str(), filter_keystroke, std::cref(chip),
                                 std::vector<std::string>{""}, true)
        ->Unit(benchmark::kMicrosecond);
    // Find Pin: typing "uart2_tx", then the empty text (every pin).
    benchmark::RegisterBenchmark(("FindPin/typing/" + label).c_str(), find_pin_keystroke, std::cref(chip),
                                 std::vector<std::string>{"u", "ua", "uar", "uart", "uart2", "uart2_", "uart2_tx"})
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("FindPin/all/" + label).c_str(), find_pin_keystroke, std::cref(chip),
                                 std::vector<std::string>{""})
        ->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
    // Kept alive for the whole run: the registered benchmarks refer to them.
    static const ChipDoc synthetic = ChipDoc::from_json(synthetic_chip(400));
    static const std::optional<ChipDoc> sample = largest_sample_chip();
    register_for("synthetic400", synthetic);
    // Without a usable sample file just the synthetic set is registered.
    if (sample) register_for(fmt::format("sample_{}", (*sample)->at("chip").str()), *sample);

    // Initialize takes the flags it knows out of argv; whatever is left is reported as
    // unrecognized and ends the program with 1 before anything is measured.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
