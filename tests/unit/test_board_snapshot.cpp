// Board snapshots as files: what a saved board holds, what an older file
// still gives, and which differences a comparison finds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/board_snapshot.h"
#include "model/chip_file.h"
#include "model/json.h"
#include "model/ppr_iomux.h"
#include "support/chip_json.h"
#include "support/temp_dir.h"

using namespace lumaro;

namespace {

BoardSnapshot board() {
    BoardSnapshot s;
    s.chip = "HV2200";
    s.registers = {{"GPIO1B_IOMUX_SEL_L", 0xf4230028, 0x1100}, {"GPIO1B_IOMUX_SEL_H", 0xf423002c, 0}};
    s.pins = {{"A12", "gpio1b2", "UART2_TX_M0"}, {"A13", "gpio1b3", std::nullopt}};
    s.gpios = std::vector<SnapshotGpio>{
        {"gpio0a1", {{"pull", "pull_down"}, {"ds", "4mA"}, {"schmitt", "noschmitt"}, {"dir", "input"}, {"level", "low"}}},
        {"gpio1b2", {{"pull", "0x3"}, {"dir", "output"}, {"level", "high"}, {"vsel", "1.8V"}}},
    };
    return s;
}

SnapshotGpio& gpio(BoardSnapshot& s, const std::string& name) {
    for (SnapshotGpio& g : *s.gpios)
        if (g.gpio == name) return g;
    throw std::logic_error(name);
}

std::string& setting(BoardSnapshot& s, const std::string& name, const std::string& key) {
    for (auto& [k, v] : gpio(s, name).settings)
        if (k == key) return v;
    throw std::logic_error(key);
}

TEST(BoardSnapshot, PadSettingsKeptFromTheReadingAndThroughTheFile) {
    // A name where the chip has one, the field's value where it has none,
    // nothing for a step without a record or that failed.
    GpioRowCells cells{"1", "pull_up", "", "schmitt", "output", "", "3.3V", "High"};
    GpioRowValues values;
    values[GPIO_GRID_COL_PULL] = 1;
    values[GPIO_GRID_COL_DS] = 6;
    values[GPIO_GRID_COL_SMT] = 1;
    values[GPIO_GRID_COL_DDR] = 1;
    EXPECT_EQ(snapshot_gpio("gpio0a0", cells, values),
              (SnapshotGpio{"gpio0a0", {{"pull", "pull_up"}, {"ds", "0x6"}, {"schmitt", "schmitt"}, {"dir", "output"},
                                        {"vsel", "3.3V"}}}));

    const BoardSnapshot saved = board();
    const Json doc = snapshot_json(saved);
    EXPECT_EQ(doc.at("version"), 2);
    EXPECT_EQ(doc.at("gpios").at(1), Json::parse(R"({"gpio": "gpio1b2", "pull": "0x3", "dir": "output",
                                                      "level": "high", "vsel": "1.8V"})"));
    const BoardSnapshot back = snapshot_from_text(doc.dump(2));
    EXPECT_EQ(back.version, 2);
    EXPECT_EQ(back.chip, saved.chip);
    EXPECT_EQ(back.registers, saved.registers);
    EXPECT_EQ(back.pins, saved.pins);
    EXPECT_EQ(back.gpios, saved.gpios);
    EXPECT_TRUE(diff_snapshots(saved, back).empty());
}

TEST(BoardSnapshot, FilesOfEveryVersionOrRefusedWithTheReason) {
    // Written before pad settings were kept: no version, no GPIOs.
    const BoardSnapshot old = snapshot_from_text(R"({"chip": "HV2200",
        "registers": [{"name": "GPIO1B_IOMUX_SEL_L", "address": 4095934504, "value": 4352}],
        "pins": [{"pin": "A12", "gpio": "gpio1b2", "function": "UART2_TX_M0"}]})");
    EXPECT_EQ(old.version, 1);
    EXPECT_FALSE(old.gpios);

    struct Case {
        const char* text;
        const char* why;
    } refused[] = {
        {R"({"version": 3, "chip": "X", "registers": [], "pins": [], "gpios": []})",
         "the snapshot is of a later format (version 3) than this program reads (2)"},
        {R"({"version": "2", "chip": "X", "registers": [], "pins": [], "gpios": []})",
         "the snapshot's version is not a positive whole number"},
        {R"({"version": 2, "chip": "X", "registers": [], "pins": []})", "the snapshot has no list gpios"},
        {R"({"version": 2, "chip": "X", "registers": [], "pins": [], "gpios": [7]})", "a GPIO of the snapshot is not an object"},
        {R"({"version": 2, "chip": "X", "registers": [], "pins": [], "gpios": [{"gpio": "gpio0a0", "pull": 1}]})",
         "GPIO gpio0a0 has no text pull"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.text);
        try {
            snapshot_from_text(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), c.why);
        }
    }
}

TEST(BoardSnapshot, DiffFindsExactlyWhatChanged) {
    const BoardSnapshot saved = board();
    BoardSnapshot now = board();
    now.registers[0].value = 0x1000;
    now.pins[0].function = "gpio1_b2";
    setting(now, "gpio0a1", "pull") = "pull_up";
    setting(now, "gpio1b2", "pull") = "pull_down";              // was undecoded
    gpio(now, "gpio1b2").settings.pop_back();                     // vsel no longer read
    gpio(now, "gpio0a1").settings.emplace_back("vsel", "3.3V");  // newly read
    now.gpios->push_back({"gpio2a0", {{"pull", "pull_up"}}});     // only on the board

    const SnapshotDiff diff = diff_snapshots(saved, now);
    EXPECT_TRUE(diff.settings_compared);
    EXPECT_EQ(diff_lines(diff), (std::vector<std::string>{
                                    "A12: UART2_TX_M0 \u2192 gpio1_b2",
                                    "gpio0a1 pull: pull_down \u2192 pull_up",
                                    "gpio0a1 vsel: - \u2192 3.3V",
                                    "gpio1b2 pull: 0x3 \u2192 pull_down",
                                    "gpio1b2 vsel: 1.8V \u2192 -",
                                    "gpio2a0 pull: - \u2192 pull_up",
                                    "GPIO1B_IOMUX_SEL_L 0xf4230028: 0x00001100 \u2192 0x00001000",
                                }));
    EXPECT_EQ(diff_json(diff).at("settings").at(0),
              Json::parse(R"({"gpio": "gpio0a1", "setting": "pull", "saved": "pull_down", "board": "pull_up"})"));

    // A GPIO the board no longer lists: each of its settings is gone.
    BoardSnapshot fewer = board();
    fewer.gpios->erase(fewer.gpios->begin());
    EXPECT_EQ(diff_snapshots(saved, fewer).settings.size(), 5u);

    // An older file: the IOMUX is compared, the pads are not.
    BoardSnapshot old = board();
    old.version = 1;
    old.gpios.reset();
    const SnapshotDiff partial = diff_snapshots(old, now);
    EXPECT_FALSE(partial.settings_compared);
    EXPECT_TRUE(partial.settings.empty());
    EXPECT_EQ(partial.pins.size(), 1u);
}

// A saved file may name pins the chip does not have, any number of them:
// each is reported as a difference, and a file past the bound is not read.
TEST(BoardSnapshot, SavedPinsTheChipLacksAreReportedAndHugeFilesRefused) {
    BoardSnapshot saved = board();
    const BoardSnapshot now = board();
    saved.pins.push_back({"ZZ99", "gpio9a0", "UART9_TX"});
    saved.pins.push_back({"ZZ98", "", std::nullopt});
    const SnapshotDiff diff = diff_snapshots(saved, now);
    EXPECT_EQ(diff_lines(diff), (std::vector<std::string>{"ZZ99: UART9_TX \u2192 -", "ZZ98: - \u2192 -"}));
    EXPECT_EQ(diff_json(diff).at("pins").at(0),
              Json::parse(R"({"pin": "ZZ99", "gpio": "gpio9a0", "saved": "UART9_TX", "board": null})"));

    for (int i = 0; i < 400'000; ++i) saved.pins.push_back({"X" + std::to_string(i), "", std::nullopt});
    EXPECT_EQ(diff_snapshots(saved, now).pins.size(), 400'002u);

    TempDir dir;
    const std::filesystem::path file = dir.path() / "huge.json";
    write_text_file(file, snapshot_json(saved).dump());
    std::string why;
    EXPECT_FALSE(read_file_bytes(file, &why, kMaxSnapshotBytes));
    EXPECT_EQ(why, "larger than 16 MiB, the most this program reads of such a file");
    EXPECT_TRUE(read_file_bytes(file, &why));
}

// A register line is left out where the pin lines say everything that
// changed in it, and kept where a bit is left that no changed pin explains.
TEST(BoardSnapshot, RegisterShownOnlyWhereNoPinLineDecodesIt) {
    const ChipDoc registers = chip_doc(Json::parse(R"({
      "GPIO1B_IOMUX_SEL_L": {"address": 4095934504, "fields": ["gpio1b2_sel", "gpio1b3_sel"],
                             "gpio1b2_sel": [8, 4], "gpio1b3_sel": [12, 4]}
    })"));
    const IomuxIndex iomux(registers);
    const std::string a12 = "A12: UART2_TX_M0 \u2192 gpio1_b2";
    const std::string raw = "GPIO1B_IOMUX_SEL_L 0xf4230028: 0x00001100 \u2192 ";
    struct Case {
        const char* what;
        uint32_t board;
        bool a12_changed;
        std::vector<std::string> lines;
    } cases[] = {
        {"A12's field alone", 0x1000, true, {a12}},
        {"and a bit outside every field", 0x80001000, true, {a12, raw + "0x80001000"}},
        {"A13's field, which decodes to no function either way", 0x2100, false, {raw + "0x00002100"}},
        {"A12's field and A13's, which decodes to nothing", 0x2000, true, {a12, raw + "0x00002000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoardSnapshot now = board();
        now.registers[0].value = c.board;
        if (c.a12_changed) now.pins[0].function = "gpio1_b2";
        const SnapshotDiff diff = diff_snapshots(board(), now, &iomux);
        EXPECT_EQ(diff_lines(diff), c.lines);
        // Decoded or not, the register stays in the data and counts.
        EXPECT_EQ(diff_json(diff).at("registers").size(), 1u);
        EXPECT_FALSE(diff.empty());
    }
}

}  // namespace// A register only one side read is shown as missing there, never as a word of zeros.
TEST(BoardSnapshot, RegisterMissingFromOneSide) {
    BoardSnapshot saved = board();
    BoardSnapshot now = board();
    now.registers.push_back({"EXTRA_IOMUX", 0xf4230100, 0});
    const SnapshotDiff added = diff_snapshots(saved, now);
    EXPECT_EQ(diff_lines(added), std::vector<std::string>{"EXTRA_IOMUX 0xf4230100: missing \u2192 0x00000000"});
    EXPECT_TRUE(diff_json(added).at("registers").at(0).at("saved").is_null());
    const SnapshotDiff gone = diff_snapshots(now, saved);
    EXPECT_EQ(diff_lines(gone), std::vector<std::string>{"EXTRA_IOMUX 0xf4230100: 0x00000000 \u2192 missing"});
    EXPECT_TRUE(diff_json(gone).at("registers").at(0).at("board").is_null());
}


