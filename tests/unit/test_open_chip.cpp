// The chips of a data folder, listed without reading the large files whole,
// and the open chip that the window and the command line share.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "model/chip_catalog.h"
#include "model/chip_file.h"
#include "model/open_chip.h"
#include "support/chip_json.h"
#include "support/temp_dir.h"

using namespace lumaro;

namespace {

void write_chip(const std::filesystem::path& p, std::string_view text) {
    std::ofstream(p, std::ios::binary) << rc4_crypt("kzu", text);
}

// A description larger than the catalog reads whole while listing, with its
// name first; `tail` ends it (or breaks it).
std::string large_chip(const std::string& name, const std::string& tail = "\"}") {
    return R"({"chip": ")" + name + R"(", "pad": ")" + std::string(ChipCatalog::kParsedWhileListing, 'x') + tail;
}

const char* const kOpenable = R"({"chip": "HV1", "pin": {"A1": {"type": 0, "name": "gpio0_a0/uart0_tx"}},
  "ip": {"GPIO": {"mode": [], "signal": [], "map": {
           "gpio0_a0": ["A1", "gpio0a0", "", "0,4,0", "GRF_A", "gpio0a0_sel"]}},
         "UART0": {"mode": [], "signal": [], "map": {
           "uart0_tx": ["A1", "gpio0a0", "", "0,4,1", "GRF_A", "gpio0a0_sel"]}}},
  "iomux_register": {"GRF_A": {"address": 4096, "fields": ["gpio0a0_sel"], "gpio0a0_sel": [0, 4]}},
  "power_domain": {"vccio_key": ["vccio1"], "pmuio_key": [], "vccio1": {"gpio": ["gpio0a0"]}},
  "gpio_op_data": {"members": []}})";

}  // namespace

TEST(ChipCatalog, NameFromTheStartOfTheText) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {R"({"chip":"HV1","pin":{})", "HV1"},
        {" \n\t{ \"chip\" : \"HV 2\" ", "HV 2"},
        {R"({"chip":"HV1)", std::nullopt},           // the name runs on past the bytes read
        {R"({"pin":{},"chip":"HV1"})", std::nullopt},  // not first: the file is read whole
        {R"({"chip":"H\u0056"})", std::nullopt},       // an escape: the parser decides
        {R"({"chip":1})", std::nullopt},
        {"\xEF\xBB\xBF{\"chip\":\"HV1\"}", std::nullopt},
        {"{\"chip\":\"\xC3\x28\"}", std::nullopt},      // not UTF-8
        {"", std::nullopt},
    };
    for (const auto& [text, name] : cases) EXPECT_EQ(chip_name_from_prefix(text), name) << text;
}

TEST(ChipCatalog, ListsEveryChipAndReadsOnlyTheOneAskedFor) {
    TempDir dir;
    const auto data = dir.path() / "data";
    std::filesystem::create_directories(data);
    write_chip(data / "small.jst", R"({"chip":"SMALL","n":1})");
    write_chip(data / "big.jst", large_chip("BIG"));
    // Broken past its start: listed, then refused when opened.
    write_chip(data / "cut.jst", large_chip("CUT", ""));
    // Large, with its name last: read whole while listing, as before.
    write_chip(data / "last.jst", R"({"pad": ")" + std::string(ChipCatalog::kParsedWhileListing, 'y') +
                                      R"(", "chip": "LAST"})");
    std::ofstream(data / "garbage.jst") << std::string(ChipCatalog::kParsedWhileListing + 10, 'g');
    write_chip(data / "small_broken.jst", R"({"chip":"SMALLBROKEN",)");

    const ChipCatalog chips(data, "kzu");
    std::vector<std::string> names = chips.names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"BIG", "CUT", "LAST", "SMALL"}));
    // The small files and the one without its name first; not the large ones.
    const std::size_t parsed = chips.files_parsed();
    EXPECT_EQ(parsed, 4u);

    const ChipValue* big = chips.find("BIG");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->at("pad").str().size(), ChipCatalog::kParsedWhileListing);
    EXPECT_EQ(chips.files_parsed(), parsed + 1);
    // Asked again, unchanged: the same description, not read again.
    EXPECT_EQ(chips.find("BIG"), big);
    EXPECT_EQ(chips.files_parsed(), parsed + 1);

    EXPECT_EQ(chips.load("CUT"), nullptr);
    EXPECT_EQ(chips.load("NOPE"), nullptr);
    EXPECT_FALSE(chips.contains("NOPE"));
}

TEST(ChipCatalog, AChangedFileIsReadAgainAndABrokenOneGivesWay) {
    TempDir dir;
    const auto data = dir.path() / "data";
    std::filesystem::create_directories(data);
    write_chip(data / "a.jst", large_chip("HV1", "\", \"rev\": 1}"));
    const ChipCatalog chips(data, "kzu");
    std::shared_ptr<const ChipDoc> first = chips.load("HV1");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ((*first)["rev"].get<int64_t>(), 1);

    // Another size (and time): read again; the old description lives on for
    // whoever still holds it.
    write_chip(data / "a.jst", large_chip("HV1", "\", \"rev\": 22}"));
    std::shared_ptr<const ChipDoc> second = chips.load("HV1");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ((*second)["rev"].get<int64_t>(), 22);
    EXPECT_EQ((*first)["rev"].get<int64_t>(), 1);

    // Now naming another chip: no longer a description of HV1.
    write_chip(data / "a.jst", large_chip("HV7"));
    EXPECT_EQ(chips.load("HV1"), nullptr);

    // Of two files of one name the first is listed; when it is broken the
    // next one of the name is opened, as when every file was read at start.
    const auto two = dir.path() / "two";
    std::filesystem::create_directories(two);
    write_chip(two / "x.jst", large_chip("HV2", "\", \"which\": \"x\"}"));
    const ChipCatalog both(two, "kzu");
    ASSERT_EQ(both.names(), std::vector<std::string>{"HV2"});
    write_chip(two / "y.jst", large_chip("HV2", "\", \"which\": \"y\"}"));
    const ChipCatalog again(two, "kzu");
    auto which = [](const ChipCatalog& c) { return std::string(c.find("HV2")->at("which").str()); };
    const std::string winner = which(again);
    const std::string other = winner == "x" ? "y" : "x";
    write_chip(two / (winner + ".jst"), large_chip("HV2", ""));
    EXPECT_EQ(which(again), other);
}

TEST(OpenChip, OwnsTheTablesAndTheIndex) {
    auto doc = std::make_shared<const ChipDoc>(chip_doc(Json::parse(kOpenable)));
    OpenChip chip(doc);
    doc.reset();  // the open chip keeps its description
    EXPECT_EQ(chip.signals().size(), 2u);
    EXPECT_EQ(chip.pins().size(), 1u);
    EXPECT_EQ(chip.power().get_power_io("gpio0a0"), "vccio1");
    EXPECT_EQ(chip.routes().size(), 0u);
    EXPECT_EQ(chip.routes().power(), &chip.power());
    EXPECT_EQ(chip.iomux().find("GRF_A")->address, 4096u);
    EXPECT_EQ(chip.ip_mode_sel(), nullptr);

    RegisterValues values;
    values.set("GRF_A", 1);
    chip.pins().add_route("A1", "gpio0_a0");
    const BoardSnapshot snapshot = chip.snapshot("HV1", values);
    ASSERT_EQ(snapshot.pins.size(), 1u);
    EXPECT_EQ(snapshot.pins[0].function, "uart0_tx");
    EXPECT_EQ(snapshot.registers, (std::vector<SnapshotRegister>{{"GRF_A", 4096u, 1u}}));
    // Decided on a table of its own: the Pin page's routes stay.
    EXPECT_EQ(chip.pins().get_property("A1", "to"), "gpio0_a0");
}

TEST(OpenChip, RefusesWhatCannotBeOpenedWithTheReason) {
    const Json base = Json::parse(kOpenable);
    auto spoiled = [&](auto spoil) {
        Json c = base;
        spoil(c);
        return c;
    };
    const std::pair<Json, const char*> cases[] = {
        {spoiled([](Json& c) { c.erase("ip"); }), "the chip description has no ip"},
        {spoiled([](Json& c) { c["iomux_register"]["GRF_A"]["gpio0a0_sel"] = Json::array({30, 4}); }),
         "iomux_register.GRF_A.gpio0a0_sel: [offset, width] [30,4] does not lie within a 32-bit register"},
        {spoiled([](Json& c) { c["pin"]["A1"].erase("type"); }), "pin A1 has no integer type"},
        {spoiled([](Json& c) { c["power_domain"].erase("pmuio_key"); }), "power_domain has no pmuio_key list"},
    };
    for (const auto& [json, reason] : cases) {
        const ChipDoc doc = chip_doc(json);
        try {
            OpenChip chip(doc.root());
            ADD_FAILURE() << "opened: " << reason;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), reason);
        }
    }
    EXPECT_THROW(OpenChip(std::shared_ptr<const ChipDoc>()), std::runtime_error);
}
