// Loading chip descriptions: decipher + check + parse, and the parse alone,
// on the largest sample and on one grown to about 20 MB. Beside ours: the two
// other order-keeping parsers we could have used (RapidJSON, and the JSON
// library's own ordered parser), nettle's RC4 alone, and Python's json.loads
// on the same deciphered bytes, run as a child process in the same run.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/chip_file.h"
#include "model/chip_open.h"
#include "model/json.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kKey = "kzu";

fs::path largest_chip_file() {
    fs::path best;
    std::uintmax_t size = 0;
    for (const auto& e : fs::directory_iterator(fs::path(LUMARO_APP_DIR) / "data")) {
        if (e.path().extension() == ".jst" && e.file_size() > size) {
            size = e.file_size();
            best = e.path();
        }
    }
    return best;
}

// The largest sample grown to about the given size: every section gets
// copies of its members under new names. The same mix of records, indented
// as the samples are, just more of them.
std::string grown_chip_text(const std::string& sample_text, std::size_t target) {
    const lumaro::Json original = lumaro::Json::parse(sample_text);
    lumaro::Json grown = original;
    const std::size_t copies = target / sample_text.size();
    for (std::size_t copy = 1; copy < copies; ++copy) {
        for (const auto& [section, members] : original.items()) {
            if (!members.is_object()) continue;
            for (const auto& [name, value] : members.items())
                grown[section][name + "_copy" + std::to_string(copy)] = value;
        }
    }
    return grown.dump(4);
}

// Each input as it lies in its file (enciphered) and as the parser sees it.
struct Input {
    std::string label;
    std::string file_bytes;
    std::string text;
    std::string padded;  // the text, then the zeros the parser may read past its end

    std::string_view padded_text() const { return {padded.data(), text.size()}; }
};

Input make_input(std::string label, std::string file_bytes, std::string text) {
    std::string padded = text + std::string(lumaro::ChipDoc::kPadding, '\0');
    return {std::move(label), std::move(file_bytes), std::move(text), std::move(padded)};
}

const std::vector<Input>& inputs() {
    static const std::vector<Input> all = [] {
        std::vector<Input> out;
        auto path = largest_chip_file();
        auto bytes = path.empty() ? std::nullopt : lumaro::read_file_bytes(path);
        if (!bytes) return out;
        std::string text = lumaro::rc4_crypt(kKey, *bytes);
        out.push_back(make_input(path.filename().string(), *bytes, text));
        std::string grown = grown_chip_text(text, 20u << 20);
        out.push_back(make_input("grown", lumaro::rc4_crypt(kKey, grown), grown));
        return out;
    }();
    return all;
}

// The library's bytes_per_second counts thread CPU time; a load is waited
// for by the clock on the wall (page faults, a busy machine), so wall MB/s
// goes beside it.
void set_bytes(benchmark::State& state, const Input& in, double wall_seconds) {
    state.SetLabel(in.label + ", " + std::to_string(in.text.size() / 1000) + " kB");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.text.size()));
    if (wall_seconds > 0)
        state.counters["wall_MB/s"] =
            static_cast<double>(state.iterations()) * static_cast<double>(in.text.size()) / wall_seconds / 1e6;
}

const Input* input_or_skip(benchmark::State& state) {
    const auto& all = inputs();
    auto i = static_cast<std::size_t>(state.range(0));
    if (i >= all.size()) {
        state.SkipWithError("no staged chip description");
        return nullptr;
    }
    return &all[i];
}

// Runs one step per iteration on the input the benchmark's argument names; the
// step returns false when its input does not read.
template <typename Step>
void over_input(benchmark::State& state, Step step) {
    const Input* in = input_or_skip(state);
    if (!in) return;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        if (!step(*in)) state.SkipWithError("the input does not read");
    set_bytes(state, *in, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

// ----- the whole load: decipher, check, parse ---------------------------------

// As a folder is loaded: one parser for every file.
void BM_Load(benchmark::State& state) {
    lumaro::ChipParser parser;
    over_input(state, [&](const Input& in) {
        auto doc = lumaro::decode_chip_file(in.file_bytes, kKey, &parser);
        benchmark::DoNotOptimize(doc);
        return doc.has_value();
    });
}
BENCHMARK(BM_Load)->ArgName("input")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// Opening a chip also scans every member name and string for control
// characters: the scan alone, on a description already parsed.
void BM_NameScan(benchmark::State& state) {
    const Input* in = input_or_skip(state);
    if (!in) return;
    const auto doc = lumaro::decode_chip_file(in->file_bytes, kKey);
    if (!doc) {
        state.SkipWithError("the input does not read");
        return;
    }
    over_input(state, [&](const Input&) {
        auto problems = lumaro::control_character_problems(**doc);
        benchmark::DoNotOptimize(problems);
        return problems.empty();
    });
}
BENCHMARK(BM_NameScan)->ArgName("input")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// A single file: the parser's working memory is set up each time.
void BM_LoadFreshParser(benchmark::State& state) {
    over_input(state, [](const Input& in) {
        auto doc = lumaro::decode_chip_file(in.file_bytes, kKey);
        benchmark::DoNotOptimize(doc);
        return doc.has_value();
    });
}
BENCHMARK(BM_LoadFreshParser)->ArgName("input")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

void BM_Rc4Nettle(benchmark::State& state) {
    over_input(state, [](const Input& in) {
        benchmark::DoNotOptimize(lumaro::rc4_crypt(kKey, in.file_bytes));
        return true;
    });
}
BENCHMARK(BM_Rc4Nettle)->ArgName("input")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// ----- the parse alone, on the deciphered text --------------------------------

void BM_ParseOurs(benchmark::State& state) {
    lumaro::ChipParser parser;
    over_input(state, [&](const Input& in) {
        auto doc = parser.parse(in.padded_text(), true);
        benchmark::DoNotOptimize(doc);
        return doc.has_value();
    });
}
BENCHMARK(BM_ParseOurs)->ArgName("input")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// RapidJSON's DOM keeps member order too; the document is freed inside the
// loop, as ours is.
void BM_ParseRapidJson(benchmark::State& state) {
    over_input(state, [](const Input& in) {
        rapidjson::Document doc;
        doc.Parse<rapidjson::kParseValidateEncodingFlag>(in.text.data(), in.text.size());
        benchmark::DoNotOptimize(doc);
        return !doc.HasParseError();
    });
}
BENCHMARK(BM_ParseRapidJson)->ArgName("input")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// The JSON library's own ordered parser, which the loader used to feed.
void BM_ParseNlohmannOrdered(benchmark::State& state) {
    over_input(state, [](const Input& in) {
        auto doc = lumaro::Json::parse(in.text, nullptr, false);
        benchmark::DoNotOptimize(doc);
        return !doc.is_discarded();
    });
}
BENCHMARK(BM_ParseNlohmannOrdered)->ArgName("input")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// ----- Python's json.loads beside ours ----------------------------------------

// Runs the reference script on the deciphered text and returns its MB/s.
double python_json_loads_mbps(const std::string& text, int runs) {
    char dir_template[] = "/tmp/lumaro-bench-XXXXXX";
    if (!mkdtemp(dir_template)) return 0;
    fs::path dir = dir_template;
    fs::path file = dir / "chip.json";
    std::ofstream(file, std::ios::binary) << text;
    std::string command = "/usr/bin/python3 '" + std::string(LUMARO_SOURCE_DIR) + "/bench/json_loads_reference.py' '" +
                          file.string() + "' " + std::to_string(runs);
    double mbps = 0;
    if (FILE* p = popen(command.c_str(), "r")) {
        char line[64] = {};
        if (fgets(line, sizeof line, p)) mbps = std::atof(line);
        pclose(p);
    }
    fs::remove_all(dir);
    return mbps;
}

// Our parse timed the same way as the script times json.loads: the median of
// as many runs.
double our_parse_mbps(const Input& in, int runs) {
    lumaro::ChipParser parser;
    (void)parser.parse(in.padded_text(), true);
    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        auto doc = parser.parse(in.padded_text(), true);
        benchmark::DoNotOptimize(doc);
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(seconds.begin(), seconds.begin() + runs / 2, seconds.end());
    return static_cast<double>(in.text.size()) / seconds[runs / 2] / 1e6;
}

void BM_ParseVsPythonJsonLoads(benchmark::State& state) {
    const Input* in = input_or_skip(state);
    if (!in) return;
    const int runs = in->text.size() > (4u << 20) ? 5 : 30;
    double python = 0, ours = 0;
    for (auto _ : state) {
        python = python_json_loads_mbps(in->text, runs);
        ours = our_parse_mbps(*in, runs);
    }
    if (python <= 0) {
        state.SkipWithError("python3 did not report");
        return;
    }
    state.SetLabel(in->label);
    state.counters["python_MB/s"] = python;
    state.counters["ours_MB/s"] = ours;
    state.counters["ratio"] = ours / python;
    std::printf("json.loads on %s: %.0f MB/s; our parse %.0f MB/s; ratio %.1f\n", in->label.c_str(), python, ours,
                ours / python);
}
BENCHMARK(BM_ParseVsPythonJsonLoads)->ArgName("input")->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
