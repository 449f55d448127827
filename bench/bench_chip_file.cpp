// Deciphering and parsing the largest sample chip description.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "model/chip_file.h"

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

}  // namespace

BENCHMARK_MAIN();
