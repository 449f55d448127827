// What the user waits for on the Pin page: one keystroke in the search box
// (filter, sort, refill the grid, paint the visible cells) and opening a chip
// from its file through the main window: the largest sample, and a synthetic
// chip of 6,400 pins. Needs a display (xvfb-run).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/sizer.h>

#include "model/chip_file.h"
#include "model/json.h"
#include "model/ppr.h"
#include "pages/peripheral_panel.h"
#include "pages/pin_panel.h"
#include "shell/main_frame.h"

using namespace lumaro;
namespace fs = std::filesystem;

namespace {

constexpr const char* kLargeChip = "HV5100";
constexpr const char* kSyntheticChip = "SYN6400";

MainFrame* g_frame = nullptr;
fs::path g_dir;

Json synthetic_open_chip(int pin_count);

void pump(int milliseconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    do {
        wxTheApp->ProcessPendingEvents();
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
            while (loop->Pending()) loop->Dispatch();
        wxTheApp->ProcessIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < until);
}

// A program directory with the staged icons and sample chips, no log file, and
// the large chip in the recent list so that it opens without the chip dialog.
fs::path make_program_dir() {
    const fs::path app = LUMARO_APP_DIR;
    fs::path dir = fs::temp_directory_path() / fmt::format("lumaro_bench_pin_{}", ::getpid());
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto opts = fs::copy_options::recursive;
    fs::copy(app / "icon", dir / "icon", opts);
    fs::copy(app / "data", dir / "data", opts);

    std::ifstream in(app / "config.json");
    Json config = Json::parse(in);
    config["LANGUAGE"] = "eng";
    config["LOG"] = false;
    config["RECENT_FILES"] = Json::object();
    for (const auto& entry : fs::directory_iterator(dir / "data")) {
        std::string stem = entry.path().stem().string();
        if (stem.find("5100") != std::string::npos) config["RECENT_FILES"][kLargeChip] = entry.path().string();
    }
    // Kept aside until its benchmark: a folder load reads every chip file.
    fs::path synthetic = dir / fmt::format("{}.jst.aside", kSyntheticChip);
    std::ofstream(synthetic, std::ios::binary) << rc4_crypt("kzu", synthetic_open_chip(6400).dump(4));
    config["RECENT_FILES"][kSyntheticChip] = (dir / "data" / fmt::format("{}.jst", kSyntheticChip)).string();
    std::ofstream(dir / "config.json") << config.dump(4);
    return dir;
}

PinPanelEx* pin_page() {
    return g_frame->FindPage<PinPanelEx>(g_frame->DebugNotebook(), g_frame->Text(MENU_VIEW_PIN_TEXT));
}

// Opens a chip as a click on its recent entry does.
bool open_chip(const std::string& name) {
    for (const auto& e : g_frame->Recent().entries()) {
        if (e.name != name) continue;
        wxCommandEvent click(wxEVT_MENU, e.id);
        g_frame->OnRecentClick(click);
        return g_frame->CurrentChip() == name;
    }
    return false;
}

bool open_large_chip() { return open_chip(kLargeChip); }

void click_label(wxGrid* grid, int col) {
    wxGridEvent event(grid->GetId(), wxEVT_GRID_LABEL_LEFT_CLICK, grid, -1, col);
    grid->GetEventHandler()->ProcessEvent(event);
}

// Typing a search text and taking it back, with both sort keys on.
const std::vector<const char*> kTyping{"g", "gp", "gpi", "gpio", "gpio1", "gpio1_", "gpio1_b",
                                       "gpio1_", "gpio1", "gpio", "u", "ua", "uar", "uart", "uar",
                                       "ua", "u", ""};
// The heaviest keystrokes: every row back in the grid, then every GPIO pin.
const std::vector<const char*> kAllRows{"", "gpio"};

// Paints what the grid window shows, as its paint handler does, into a memory
// DC: on GTK 3 Update() returns before anything is drawn. The number of cells
// drawn, so that a run that painted nothing shows.
std::size_t paint_visible_cells(wxGrid* grid, wxMemoryDC& dc) {
    const wxSize size = grid->GetGridWindow()->GetClientSize();
    const wxRegion region(0, 0, size.x, size.y);
    const wxGridCellCoordsArray cells = grid->CalcCellsExposed(region);
    grid->PrepareDC(dc);
    grid->DrawGridCellArea(dc, cells);
    grid->DrawHighlight(dc, cells);
    int x0 = 0, y0 = 0;
    grid->CalcUnscrolledPosition(0, 0, &x0, &y0);
    dc.SetDeviceOrigin(0, -y0);
    grid->DrawRowLabels(dc, grid->CalcRowLabelsExposed(wxRegion(0, 0, grid->GetRowLabelSize(), size.y)));
    return cells.size();
}

void keystrokes(benchmark::State& state, PinPanelEx* page, const std::vector<const char*>& texts, bool paint) {
    wxGrid* grid = page->Grid();
    wxBitmap canvas(grid->GetGridWindow()->GetClientSize());
    wxMemoryDC dc(canvas);
    std::size_t i = 0, rows = 0, painted = 0;
    for (auto _ : state) {
        page->SearchBox()->SetValue(texts[i++ % texts.size()]);
        if (paint) painted += paint_visible_cells(grid, dc);
        rows += static_cast<std::size_t>(grid->GetNumberRows());
    }
    if (paint && painted == 0) state.SkipWithError("no cell was painted");
    state.counters["rows"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
    if (paint) state.counters["cells_painted"] = static_cast<double>(painted) / static_cast<double>(state.iterations());
    page->SearchBox()->SetValue("");
    pump(20);
}

bool prepare_large_chip_page() {
    if (g_frame->CurrentChip() != kLargeChip && !open_large_chip()) return false;
    PinPanelEx* page = pin_page();
    const auto& keys = page->DataSource()->sort_keys();
    if (keys.empty()) {
        click_label(page->Grid(), PIN_GRID_COL_GPIO);
        click_label(page->Grid(), PIN_GRID_COL_PIN);
    }
    pump(50);
    return true;
}

void BM_Keystroke_HV5100(benchmark::State& state) {
    if (!prepare_large_chip_page()) return state.SkipWithError("cannot open the large chip");
    keystrokes(state, pin_page(), state.range(0) ? kAllRows : kTyping, false);
}
BENCHMARK(BM_Keystroke_HV5100)->Arg(0)->Arg(1)->ArgName("all_rows")->Unit(benchmark::kMillisecond);

// The same with the visible cells painted before the next key.
void BM_KeystrokeAndPaint_HV5100(benchmark::State& state) {
    if (!prepare_large_chip_page()) return state.SkipWithError("cannot open the large chip");
    keystrokes(state, pin_page(), state.range(0) ? kAllRows : kTyping, true);
}
BENCHMARK(BM_KeystrokeAndPaint_HV5100)->Arg(0)->Arg(1)->ArgName("all_rows")->Unit(benchmark::kMillisecond);

// 400 pins, each a GPIO and three to six peripheral functions with 4-bit
// mux fields, four to a register: the page on its own in a frame.
Json synthetic_chip(int pin_count) {
    Json chip = Json::object();
    chip["chip"] = "SYN400";
    Json pins = Json::object(), map = Json::object(), iomux = Json::object();
    static const char* kKinds[] = {"uart", "spi", "i2c", "pwm", "i2s", "sdmmc", "can", "eth"};
    for (int i = 0; i < pin_count; ++i) {
        int bank = i / 32;
        char group = static_cast<char>('a' + (i % 32) / 8);
        int digit = i % 8;
        std::string member = fmt::format("gpio{}{}{}", bank, group, digit);
        std::string reg = fmt::format("GRF_GPIO{}{}_IOMUX_{}", bank, static_cast<char>(group - 32), digit / 4 ? "H" : "L");
        std::string field = member + "_sel";
        unsigned offset = (digit % 4) * 4;
        Json& r = iomux[reg];
        if (r.is_null()) r = Json{{"address", 0x20000000u + 8u * static_cast<unsigned>(iomux.size())}, {"fields", Json::array()}};
        r["fields"].push_back(field);
        r[field] = Json::array({offset, 4});

        std::string pin = fmt::format("{}{}", static_cast<char>('A' + i % 20), i / 20 + 1);
        std::vector<std::string> functions{fmt::format("gpio{}_{}{}", bank, group, digit)};
        for (int k = 0; k < 3 + i % 4; ++k)
            functions.push_back(fmt::format("{}{}_p{}", kKinds[(i + k) % 8], (i / 8 + k) % 6, i));
        std::string names;
        for (std::size_t mux = 0; mux < functions.size(); ++mux) {
            if (mux) names += "/";
            names += functions[mux];
            map[functions[mux]] = Json::array(
                {pin, member, "io", fmt::format("{},4,{}", offset, mux), reg, field});
        }
        pins[pin] = Json{{"type", 0}, {"name", names}};
    }
    chip["pin"] = pins;
    chip["ip"] = Json{{"ALL", Json{{"map", map}}}};
    chip["iomux_register"] = iomux;
    return chip;
}

void BM_Keystroke_Synthetic400(benchmark::State& state) {
    static const ChipDoc chip = ChipDoc::from_json(synthetic_chip(400));
    static const SignalDS signals(chip);
    static const IomuxIndex iomux(chip->at("iomux_register"));
    PinPanelDS pins(chip, ChipValue::empty_object(), &signals);
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(1600, 900));
    auto* page = new PinPanelEx(frame, "eng", g_dir / "icon");
    frame->Show();
    page->SetDataSource(&pins, &iomux);
    click_label(page->Grid(), PIN_GRID_COL_GPIO);
    click_label(page->Grid(), PIN_GRID_COL_PIN);
    pump(50);
    keystrokes(state, page, state.range(0) ? kAllRows : kTyping, false);
    page->SetDataSource();
    frame->Destroy();
    pump(20);
}
BENCHMARK(BM_Keystroke_Synthetic400)->Arg(0)->Arg(1)->ArgName("all_rows")->Unit(benchmark::kMillisecond);

// The synthetic chip with its signals under peripherals (one per kind and
// number, each with two modes), as the IOmux page shows them.
Json synthetic_chip_with_peripherals(int pin_count) {
    Json c = synthetic_chip(pin_count);
    Json ip = Json::object();
    for (const auto& [signal, where] : c["ip"]["ALL"]["map"].items()) {
        std::string peripheral = signal.substr(0, signal.find('_'));
        Json& record = ip[peripheral];
        if (record.is_null())
            record = Json{{"mode", Json::array({"p1", "p2"})}, {"signal", Json::array()}, {"map", Json::object()}};
        record["signal"].push_back(signal);
        record["map"][signal] = where;
    }
    c["ip"] = ip;
    return c;
}

// The same as a chip the window opens: named, with an IO domain table and an
// empty GPIO table.
Json synthetic_open_chip(int pin_count) {
    Json c = synthetic_chip_with_peripherals(pin_count);
    c["chip"] = kSyntheticChip;
    c["power_domain"] = Json{{"vccio_key", Json::array()}, {"pmuio_key", Json::array()}};
    c["gpio_op_data"] = Json{{"members", Json::array()}};
    return c;
}

// The IOmux page's tree of a 6,400-pin chip: its peripherals and every
// routable signal below them.
void BM_BuildIomuxTree_Synthetic6400(benchmark::State& state) {
    static const ChipDoc chip = ChipDoc::from_json(synthetic_chip_with_peripherals(6400));
    static const SignalDS signals(chip);
    static const IomuxIndex iomux(chip->at("iomux_register"));
    RoutePanelDS routes(ChipValue::empty_object(), &signals, nullptr);
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(1600, 900));
    auto* page = new PeripheralPanelEx(frame, "eng");
    frame->Show();
    pump(20);
    const ChipValue& empty = ChipValue::empty_object();
    size_t items = 0;
    for (auto _ : state) {
        page->SetDataSource(chip->at("chip").get<std::string>(), &chip->at("ip"), &empty, &iomux,
                            &routes);
        state.PauseTiming();
        items = 0;
        for (wxTreeListItem i = page->Tree()->GetFirstItem(); i.IsOk(); i = page->Tree()->GetNextItem(i)) ++items;
        page->SetDataSource();
        state.ResumeTiming();
    }
    state.counters["items"] = static_cast<double>(items);
    frame->Destroy();
    pump(20);
}
BENCHMARK(BM_BuildIomuxTree_Synthetic6400)->Unit(benchmark::kMillisecond)->Iterations(5);

// Moves the chip files so that the data folder holds only the one a benchmark
// opens: the window reads every file of the folder.
void only_chip_file(const std::string& stem) {
    for (const auto& e : fs::directory_iterator(g_dir / "data")) {
        if (e.path().extension() == ".jst" && e.path().stem() != stem)
            fs::rename(e.path(), g_dir / (e.path().filename().string() + ".aside"));
    }
    for (const auto& e : fs::directory_iterator(g_dir)) {
        std::string name = e.path().filename().string();
        if (name == stem + ".jst.aside") fs::rename(e.path(), g_dir / "data" / (stem + ".jst"));
    }
}

// Opening a chip from its file: the data folder read and deciphered as at
// start, then the chip opened through its recent entry: all four tables built
// and every page given its data.
// With from_file false the descriptions are read once, before the loop, and
// only the opening is timed.
void open_chip_from_file(benchmark::State& state, const std::string& name, const std::string& file_stem,
                         bool from_file = true) {
    if (g_frame->ChipOpen()) g_frame->ResetProjectState();
    only_chip_file(file_stem);
    if (!from_file) g_frame->ReloadChipDescriptions();
    for (auto _ : state) {
        state.PauseTiming();
        if (g_frame->ChipOpen()) g_frame->ResetProjectState();
        pump(5);
        state.ResumeTiming();
        if (from_file) g_frame->ReloadChipDescriptions();
        if (!open_chip(name)) return state.SkipWithError("cannot open the chip");
    }
    state.counters["pin_rows"] = pin_page()->Grid()->GetNumberRows();
    state.counters["file_MB"] = static_cast<double>(fs::file_size(g_dir / "data" / (file_stem + ".jst"))) / 1e6;
}

void BM_OpenChip_HV5100(benchmark::State& state) { open_chip_from_file(state, kLargeChip, "HV5100"); }
BENCHMARK(BM_OpenChip_HV5100)->Unit(benchmark::kMillisecond);

void BM_OpenChip_Synthetic6400(benchmark::State& state) {
    open_chip_from_file(state, kSyntheticChip, kSyntheticChip);
}
BENCHMARK(BM_OpenChip_Synthetic6400)->Unit(benchmark::kMillisecond);

void BM_OpenLoadedChip_Synthetic6400(benchmark::State& state) {
    open_chip_from_file(state, kSyntheticChip, kSyntheticChip, false);
}
BENCHMARK(BM_OpenLoadedChip_Synthetic6400)->Unit(benchmark::kMillisecond);

// The window from its constructor to shown, as at program start: settings
// read and the data folder's chips listed. With big_chip a 25,600-pin
// description lies beside the samples; listing it must not cost its reading.
void BM_WindowStartUp(benchmark::State& state) {
    const bool big_chip = state.range(0) != 0;
    const fs::path dir = g_dir.string() + (big_chip ? "_startup_big" : "_startup");
    fs::remove_all(dir);
    fs::create_directories(dir / "data");
    fs::copy(g_dir / "icon", dir / "icon", fs::copy_options::recursive);
    fs::copy_file(g_dir / "config.json", dir / "config.json");
    for (const auto& e : fs::directory_iterator(fs::path(LUMARO_APP_DIR) / "data"))
        fs::copy_file(e.path(), dir / "data" / e.path().filename());
    if (big_chip) {
        Json chip = synthetic_open_chip(25600);
        chip["chip"] = "SYN25600";  // keeps its place: the first member
        std::ofstream(dir / "data" / "SYN25600.jst", std::ios::binary) << rc4_crypt("kzu", chip.dump(4));
        state.counters["big_MB"] = static_cast<double>(fs::file_size(dir / "data" / "SYN25600.jst")) / 1e6;
    }
    size_t chips = 0;
    for (auto _ : state) {
        auto* frame = new MainFrame(nullptr, dir);
        frame->Show();
        state.PauseTiming();
        chips = frame->Chips().size();
        frame->Destroy();
        pump(20);
        state.ResumeTiming();
    }
    state.counters["chips"] = static_cast<double>(chips);
    fs::remove_all(dir);
}
BENCHMARK(BM_WindowStartUp)->Arg(0)->Arg(1)->ArgName("big_chip")->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    wxApp::SetInstance(new wxApp());
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "cannot start the toolkit (is DISPLAY set?)\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    wxInitAllImageHandlers();
    wxLog::SetLogLevel(wxLOG_Warning);

    g_dir = make_program_dir();
    g_frame = new MainFrame(nullptr, g_dir);
    g_frame->Show();
    pump(200);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (g_frame->ChipOpen()) g_frame->ResetProjectState();
    g_frame->Destroy();
    pump(50);
    wxTheApp->OnExit();
    wxEntryCleanup();
    fs::remove_all(g_dir);
    return 0;
}
