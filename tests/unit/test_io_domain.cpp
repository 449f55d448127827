// The IO domain page's rules: supply rows from a regulator tree, the IO
// voltage read for every domain, and the order of the tree search.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>

#include "device/regulator_summary.h"
#include "model/io_domain.h"
#include "support/chip_json.h"

using namespace lumaro;

namespace {

// Lines as the kernel prints them: three blanks per level, consumers one
// level below their regulator with only use, current, min and max.
std::string regulator_line(int level, const std::string& name, int mv) {
    // The indent grows by three per level while the name field shrinks by three, so the numbers
    // keep their column: level 2 gives 7 blanks and a 24 wide name, level 0 gives 1 and 30. A
    // longer name is not cut and pushes its columns right. The max avoids a negative width, which
    // fmt rejects.
    return fmt::format("{:{}}{:<{}} {:3d} {:4d} {:6d} {:>7} {:5d}mV {:5d}mA {:5d}mV {:5d}mV \n", "", level * 3 + 1, name,
                       std::max(0, 30 - level * 3), 1, 1, 0, "normal", mv, 0, mv, mv);
}

std::string consumer_line(int level, const std::string& name) {
    // The 33 wide current field also spans the columns a consumer leaves blank, open to voltage:
    // 4+1+6+1+7+1+5+2+1+5 = 33, so current, min and max line up with regulator_line.
    return fmt::format("{:{}}{:<{}} {:3d} {:33d}mA {:5d}mV {:5d}mV\n", "", level * 3 + 1, name,
                       std::max(0, 30 - level * 3), 1, 0, 1800, 3300);
}

const std::string kHeader =
    " regulator                      use open bypass  opmode voltage current     min     max\n" +
    std::string(87, '-') + "\n";

// vccio4 fed twice (the first one counts), vccio1 and pmuio2 once, a consumer
// that is no IO domain, an io-domains consumer without a domain number.
std::shared_ptr<RegulatorTree> board_tree() {
    // The levels alone shape the tree: ldo3_vccio1_s0 at level 2 hangs under vcc_3v3_s0 and feeds
    // the two level 3 consumers after it. The mixed case in some names is needed by the tests
    // below, and adding or moving a line shifts the node indexes they expect.
    auto tree = create_regulator_summary_tree(
        kHeader + regulator_line(0, "vcc_sys", 5000) +                        //
        regulator_line(1, "VCC_1V8_S0", 1800) +                               //
        consumer_line(2, "fe000000.syscon:io-domains-vccio4") +               //
        consumer_line(2, "f4400000.saradc-vccadc") +                          //
        regulator_line(1, "vcc_3v3_s0", 3300) +                               //
        consumer_line(2, "fe000000.syscon:IO-Domains-PMUIO2") +               //
        consumer_line(2, "fe000000.syscon:io-domains-vccio4") +               //
        consumer_line(2, "fe000000.syscon:io-domains-vccio") +                //
        regulator_line(2, "ldo3_vccio1_s0", 3000) +                           //
        consumer_line(3, "fe000000.syscon:io-domains-vccio1") +               //
        consumer_line(3, "fe310000.mmc-vqmmc"));
    // An ASSERT would not compile in a function that returns a value, so a failed parse is
    // recorded here and the pointer returned as it is.
    EXPECT_NE(tree, nullptr);
    return tree;
}

// Takes positions in nodes, as search_matches returns them, and keeps their order, so comparisons
// check that too. The positions are not range checked.
std::vector<std::string> names(const std::vector<const RegulatorNode*>& nodes, const std::vector<size_t>& at) {
    std::vector<std::string> out;
    for (size_t i : at) out.push_back(nodes[i]->name());
    return out;
}

}  // namespace

TEST(IoDomain, SupplyRowsVccioSortedThenPmuioFirstFoundWins) {
    auto tree = board_tree();
    // The tree meets vccio4, pmuio2 and vccio1 in that order, so the rows must have been sorted.
    // vccio4 keeps 1800mV from its first feed, not the later 3300mV, and vccio1 takes its direct
    // parent, not vcc_3v3_s0 above it. Supply names come out in lower case.
    EXPECT_EQ(supply_rows(tree->root()), (std::vector<SupplyRow>{
                                             {"vccio1", "ldo3_vccio1_s0", "3000mV"},
                                             {"vccio4", "vcc_1v8_s0", "1800mV"},
                                             {"pmuio2", "vcc_3v3_s0", "3300mV"},
                                         }));

    auto empty = create_regulator_summary_tree(kHeader + regulator_line(0, "vcc_sys", 5000));
    EXPECT_TRUE(supply_rows(empty->root()).empty());
}

TEST(IoDomain, WhyNoVoltageCanBeChecked) {
    // nullopt means there are domains to check; the stray consumer without a number does not
    // change that as long as numbered ones exist.
    EXPECT_EQ(unchecked_io_domains(board_tree()->root()), std::nullopt);

    // Both consumers carry the same bare name with no domain after it, and the expected text lists
    // it once, so repeats have to be folded.
    auto old_kernel = create_regulator_summary_tree(kHeader + regulator_line(0, "vcc_1v8", 1800) +
                                                    consumer_line(1, "fe000000.syscon:io-domains") +
                                                    regulator_line(0, "vcc_3v3", 3300) +
                                                    consumer_line(1, "fe000000.syscon:io-domains"));
    auto unnamed = unchecked_io_domains(old_kernel->root());
    ASSERT_TRUE(unnamed.has_value());
    EXPECT_EQ(unchecked_io_domains_text(*unnamed, kUnnamedDomainsFormat, kNoDomainsText),
              "IO voltages not checked: the kernel names its IO-domain consumers without their domain "
              "(fe000000.syscon:io-domains), so no supply can be matched to a domain");

    auto none = unchecked_io_domains(create_regulator_summary_tree(kHeader + regulator_line(0, "vcc_sys", 5000))->root());
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(unchecked_io_domains_text(*none, kUnnamedDomainsFormat, kNoDomainsText), kNoDomainsText);
}

TEST(IoDomain, SearchMatchesInTreeOrderAndWraps) {
    auto tree = board_tree();
    // The order is that of the lines in board_tree, a parent before its children, so indexes 0 and
    // 10 are its first and last lines.
    const auto nodes = regulator_nodes(tree->root());
    ASSERT_EQ(nodes.size(), 11u);  // the root is no candidate
    EXPECT_EQ(nodes[0]->name(), "vcc_sys");
    EXPECT_EQ(nodes[10]->name(), "fe310000.mmc-vqmmc");

    // Case is ignored in the comparison but kept in the names: "_S0" hits nodes 1, 4 and 8.
    EXPECT_EQ(names(nodes, search_matches(nodes, "_S0")),
              (std::vector<std::string>{"VCC_1V8_S0", "vcc_3v3_s0", "ldo3_vccio1_s0"}));
    EXPECT_EQ(search_matches(nodes, "").size(), nodes.size());
    EXPECT_TRUE(search_matches(nodes, "root").empty());
    EXPECT_TRUE(search_matches(nodes, "no such thing").empty());

    // next_match takes a node index but returns a position in matches: with node 4 selected, at
    // position 2, the answer is 3, which stands for node 8. The last match wraps to 0. A selected
    // node that is no match also gives 0, so node 2 does not lead on to node 4.
    const std::vector<size_t> matches{0, 1, 4, 8};
    struct Case {
        std::optional<size_t> selected;
        size_t next;
    } cases[] = {{std::nullopt, 0}, {0, 1}, {1, 2}, {4, 3}, {8, 0}, {2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selected ? std::to_string(*c.selected) : "none");
        EXPECT_EQ(next_match(matches, c.selected), c.next);
    }
}

namespace {

// Records every read; an address listed in `failing` raises.
struct Board {
    std::map<uint32_t, uint32_t> words;
    std::vector<uint32_t> reads;
    // At the default 0 a read of address 0 raises, which would expose a read through vccio4's 3.3
    // V record.
    uint32_t failing = 0;

    // The returned function points back to this Board, so the Board must stay in place and outlive
    // it.
    RegisterReader reader() {
        return [this](uint32_t address) {
            reads.push_back(address);
            if (address == failing) throw std::runtime_error("read timeout");
            auto it = words.find(address);
            return it == words.end() ? 0u : it->second;
        };
    }
};

// pmuio_key comes first in the document; "vccio3" is listed twice; "misc" is
// no list of names. The select fields:
//   pmuio1   fixed "3.3V"
//   vccio1   1.8 V bit 0 and 3.3 V bit 8 of 0xa0 (one read)
//   vccio2   the same at bits 1 and 9
//   vccio3   two-bit fields, "on" = 2, 1.8 V at 0xb0, 3.3 V at 0xb4
//   vccio4   only a 1.8 V record (its 3.3 V record has address 0)
//   vccio5   only a 3.3 V record
//   vccio6   no record at all
//   vccio7   an empty gpio list
const char* kChip = R"({
  "power_domain": {
    "pmuio_key": ["pmuio1"],
    "vccio_key": ["vccio1", "vccio2", "vccio3", "vccio4", "vccio5", "vccio6", "vccio7"],
    "misc": "not a key",
    "extra_key": ["vccio3"],
    "pmuio1": {"gpio": ["gpio0a0"], "default": "3.3V"},
    "vccio1": {"gpio": ["gpio1a0", "gpio1a1"], "default": "1.8V/3.3V"},
    "vccio2": {"gpio": ["gpio1b0"], "default": "1.8V/3.3V"},
    "vccio3": {"gpio": ["gpio1c0"], "default": "1.8V/3.3V"},
    "vccio4": {"gpio": ["gpio1d0"], "default": "1.8V/3.3V"},
    "vccio5": {"gpio": ["gpio2a0"], "default": "1.8V/3.3V"},
    "vccio6": {"gpio": ["gpio2b0"], "default": "1.8V/3.3V"},
    "vccio7": {"gpio": [], "default": "1.8V/3.3V"}
  },
  "gpio_op_data": {
    "gpio_power_18v": {
      "gpio0a0": {"address": "0xa0", "offset": 7, "length": 1, "on": "0x00800080", "off": "0x00800000"},
      "gpio1a0": {"address": "0xa0", "offset": 0, "length": 1, "on": "0x00010001", "off": "0x00010000"},
      "gpio1b0": {"address": "0xa0", "offset": 1, "length": 1, "on": "0x00020002", "off": "0x00020000"},
      "gpio1c0": {"address": "0xb0", "offset": 4, "length": 2, "on": "0x00300020", "off": "0x00300000"},
      "gpio1d0": {"address": "0xc0", "offset": 0, "length": 1, "on": "0x1", "off": "0x0"}
    },
    "gpio_power_33v": {
      "gpio0a0": {"address": "0xa0", "offset": 15, "length": 1, "on": "0x80008000", "off": "0x80000000"},
      "gpio1a0": {"address": "0xa0", "offset": 8, "length": 1, "on": "0x01000100", "off": "0x01000000"},
      "gpio1b0": {"address": "0xa0", "offset": 9, "length": 1, "on": "0x02000200", "off": "0x02000000"},
      "gpio1c0": {"address": "0xb4", "offset": 4, "length": 2, "on": "0x00300020", "off": "0x00300000"},
      "gpio1d0": {"address": "0x0", "offset": 0, "length": 1, "on": "0x1", "off": "0x0"},
      "gpio2a0": {"address": "0xd0", "offset": 3, "length": 1, "on": "0x8", "off": "0x0"}
    }
  }
})";

}  // namespace

TEST(IoDomain, VselRowsAndTheirReads) {
    const ChipDoc chip = chip_text(kChip);
    // A field has to equal its "on" value, not just be non-zero: at offset 4, 0x20 is 2 and
    // matches, while 0x30 is 3 and 0x10 is 1 and do not. 0x0201 has bits 0 and 9 set, hence 1.8 V
    // for vccio1 and 3.3 V for vccio2.
    struct Case {
        const char* what;
        std::map<uint32_t, uint32_t> words;
        std::vector<std::string> vsel;  // pmuio1, vccio1..7, vccio3 again
    } cases[] = {
        // vccio1 1.8 V; vccio2 3.3 V; vccio3 1.8 V (field 2 at 0xb0); vccio4 on; vccio5 on.
        {"selected", {{0xa0, 0x0201}, {0xb0, 0x20}, {0xb4, 0x20}, {0xc0, 1}, {0xd0, 0x8}},
         {"3.3V", "1.8V", "3.3V", "1.8V", "1.8V", "3.3V", "", "", "1.8V"}},
        // Both bits set: 1.8 V is asked first. Two-bit fields holding 3 match neither.
        {"both and neither", {{0xa0, 0x0303}, {0xb0, 0x30}, {0xb4, 0x30}},
         {"3.3V", "1.8V", "1.8V", "", "", "", "", "", ""}},
        {"only the 3.3 V field at the split address", {{0xb0, 0x10}, {0xb4, 0x20}},
         {"3.3V", "", "", "3.3V", "", "", "", "", "3.3V"}},
    };
    // The same for all cases: 0xb4 is read even when 0xb0 already gives 1.8 V. Nothing is kept
    // between domains, so vccio1 and vccio2 each read 0xa0 and the second vccio3 repeats both its
    // reads. Address 0 and missing records cause no read.
    const std::vector<uint32_t> reads = {0xa0, 0xa0, 0xb0, 0xb4, 0xc0, 0xd0, 0xb0, 0xb4};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Board board{c.words, {}};
        VselListing listing = list_vsel(chip["power_domain"], chip["gpio_op_data"], board.reader());
        EXPECT_FALSE(listing.error);
        std::vector<VselRow> expected;
        // Rows follow the key lists in document order and are not merged, so extra_key gives
        // vccio3 a second row at the end.
        const char* domains[] = {"pmuio1", "vccio1", "vccio2", "vccio3", "vccio4",
                                 "vccio5", "vccio6", "vccio7", "vccio3"};
        for (size_t i = 0; i < c.vsel.size(); ++i) expected.push_back({domains[i], c.vsel[i]});
        EXPECT_EQ(listing.rows, expected);
        // One read per shared address, 1.8 V before 3.3 V, none for a fixed domain.
        EXPECT_EQ(board.reads, reads);
    }
}

TEST(IoDomain, VselReadErrorStopsTheListing) {
    const ChipDoc chip = chip_text(kChip);
    Board board{{{0xa0, 0x0201}}, {}, 0xb4};
    VselListing listing = list_vsel(chip["power_domain"], chip["gpio_op_data"], board.reader());
    ASSERT_TRUE(listing.error);
    EXPECT_EQ(*listing.error, "read timeout");
    // Rows finished before the error stay, the domain being read is kept with an empty voltage,
    // and vccio4 and later get neither row nor read.
    EXPECT_EQ(listing.rows, (std::vector<VselRow>{{"pmuio1", "3.3V"}, {"vccio1", "1.8V"}, {"vccio2", "3.3V"},
                                                  {"vccio3", ""}}));
    EXPECT_EQ(board.reads, (std::vector<uint32_t>{0xa0, 0xa0, 0xb0, 0xb4}));
}

TEST(IoDomain, VselChipDataFaultsEndTheListing) {
    struct Case {
        const char* what;
        std::function<void(Json&)> change;
        // Counts the domains reached, the faulty one included: a fault at vccio1 gives 2. The
        // missing "on" is in the 3.3 V record although 0x0201 already selects 1.8 V, so both
        // records must be looked at before an answer is chosen. The list fault gives 0 because it
        // has to end the listing before even pmuio1 gets a row.
        size_t rows;
    } cases[] = {
        {"address not hexadecimal", [](Json& c) { c["gpio_op_data"]["gpio_power_18v"]["gpio1a0"]["address"] = "0xzz"; },
         2},
        {"record without on", [](Json& c) { c["gpio_op_data"]["gpio_power_33v"]["gpio1a0"].erase("on"); }, 2},
        {"domain without record", [](Json& c) { c["power_domain"].erase("vccio2"); }, 3},
        {"domain without default", [](Json& c) { c["power_domain"]["pmuio1"].erase("default"); }, 1},
        {"key member not a list", [](Json& c) { c["power_domain"]["vccio_key"] = "vccio1"; }, 0},
        {"table not an object", [](Json& c) { c["gpio_op_data"]["gpio_power_33v"] = Json::array(); }, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Parsed anew for each case, so one change does not carry over.
        Json chip_json = Json::parse(kChip);
        c.change(chip_json);
        const ChipDoc chip = chip_doc(chip_json);
        Board board{{{0xa0, 0x0201}}, {}};
        VselListing listing = list_vsel(chip["power_domain"], chip["gpio_op_data"], board.reader());
        EXPECT_TRUE(listing.error);
        EXPECT_EQ(listing.rows.size(), c.rows);
        if (!listing.rows.empty()) { EXPECT_EQ(listing.rows.back().vsel, ""); }
    }
}

TEST(IoDomain, VselDataPresence) {
    const ChipDoc both = chip_text(R"({"gpio_power_18v": {}, "gpio_power_33v": {}})");
    const ChipDoc only18 = chip_text(R"({"gpio_power_18v": {}})");
    const ChipDoc only33 = chip_text(R"({"gpio_power_33v": {}})");
    // Both tables have to be present but may be empty; a null pointer counts as no data.
    EXPECT_TRUE(has_vsel_data(&both.root()));
    EXPECT_FALSE(has_vsel_data(&only18.root()));
    EXPECT_FALSE(has_vsel_data(&only33.root()));
    EXPECT_FALSE(has_vsel_data(nullptr));
}
