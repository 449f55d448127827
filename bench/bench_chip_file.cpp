// Deciphering and parsing chip descriptions: the largest sample, and one
// grown to the 2 MB the budget speaks of.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "model/chip_file.h"
#include "model/json.h"

namespace {

std::filesystem::path largest_chip_file() {
    std::filesystem::path best;
    std::uintmax_t size = 0;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(LUMARO_APP_DIR) / "data")) {
        if (e.path().extension() == ".jst" && e.file_size() > size) {
            size = e.file_size();
            best = e.path();
        }
    }
    return best;
}

void BM_DecipherAndParse(benchmark::State& state) {
    auto path = largest_chip_file();
    auto bytes = lumaro::read_file_bytes(path);
    if (!bytes) {
        state.SkipWithError("no staged chip description");
        return;
    }
    for (auto _ : state) {
        auto doc = lumaro::decode_chip_file(*bytes, "kzu");
        benchmark::DoNotOptimize(doc);
    }
    state.SetLabel(path.filename().string() + ", " + std::to_string(bytes->size()) + " bytes");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes->size()));
}
BENCHMARK(BM_DecipherAndParse)->Unit(benchmark::kMillisecond);

// The largest sample grown to a given size: every section gets copies of its
// members under new names, and the text is indented as the samples are. The
// same mix of records, just more of them.
std::string grown_chip_file(std::size_t target) {
    auto bytes = lumaro::read_file_bytes(largest_chip_file());
    if (!bytes) return {};
    auto doc = lumaro::decode_chip_file(*bytes, "kzu");
    if (!doc) return {};
    const lumaro::Json original = *doc;
    std::string text = doc->dump(4);
    for (int copy = 1; text.size() < target; ++copy) {
        for (const auto& [section, members] : original.items()) {
            if (!members.is_object()) continue;
            for (const auto& [name, value] : members.items())
                (*doc)[section][name + "_copy" + std::to_string(copy)] = value;
        }
        text = doc->dump(4);
    }
    return lumaro::rc4_crypt("kzu", text);
}

void BM_DecipherAndParseGrown(benchmark::State& state) {
    const std::string bytes = grown_chip_file(static_cast<std::size_t>(state.range(0)) << 10);
    if (bytes.empty()) {
        state.SkipWithError("no staged chip description");
        return;
    }
    for (auto _ : state) {
        auto doc = lumaro::decode_chip_file(bytes, "kzu");
        benchmark::DoNotOptimize(doc);
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
    state.SetLabel(std::to_string(bytes.size()) + " bytes");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecipherAndParseGrown)->ArgName("KiB")->Arg(2048)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
