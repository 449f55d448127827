// The tables built from a chip description: signals, pins with the Pin page's
// filters and sort order, routes of the IOmux page, power domains, and the
// IOMUX register index both pages write through.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "model/log.h"
#include "model/iomux_write.h"
#include "model/ppr.h"
#include "support/chip_json.h"

#include <spdlog/sinks/ostream_sink.h>

using namespace lumaro;

namespace {

// Pins in document order P9, P10, P2, ... so that table order differs from
// name order. P4 is of type 2, P5 lists only unknown signals, P6 lists none.
const Json kChipJson = Json::parse(R"({
  "chip": "T1",
  "pin": {
    "P9":  {"type": 0, "name": "sdmmc_clk/sdmmc_cmd"},
    "P10": {"type": 0, "name": "gpio0_a2/uart0_tx_m0/spi0_clk/i2c9_scl"},
    "P2":  {"type": 4, "name": "gpio0_a1/uart0_rx_m0"},
    "P3":  {"type": 0, "name": "gpio0_b0/pwm1/nofield/pwm1_alt"},
    "P4":  {"type": 2, "name": "gpio0_b1"},
    "P5":  {"type": 0, "name": "ghost_a/ghost_b"},
    "P6":  {"type": 0, "name": ""},
    "P7":  {"type": 0, "name": "sdmmc_d0/sdmmc_d1x"},
    "P8":  {"type": 0, "name": "GPIO1_A0/gpio1_a1"}
  },
  "ip": {
    "GPIO": {"mode": [], "signal": [], "map": {
      "gpio0_a1": ["P2",  "gpio0a1", "", "0,4,0", "GRF_A", "gpio0a1_sel"],
      "gpio0_a2": ["P10", "gpio0a2", "", "4,4,0", "GRF_A", "gpio0a2_sel"],
      "gpio0_b0": ["P3",  "gpio0b0", "", "0,4,0", "GRF_B", "gpio0b0_sel"],
      "gpio0_b1": ["P4",  "gpio0b1", "", "4,4,0", "GRF_B", "gpio0b1_sel"],
      "GPIO1_A0": ["P8",  "gpio1a0", "", "0,4,0", "GRF_B", "gpio1a0_sel"],
      "gpio1_a1": ["P8",  "gpio1a0", "", "0,4,1", "GRF_B", "gpio1a0_sel"]}},
    "UART0": {"mode": ["M0"], "signal": [], "map": {
      "uart0_rx_m0": ["P2",  "gpio0a1", "io1", "0,4,1", "GRF_A", "gpio0a1_sel"],
      "uart0_tx_m0": ["P10", "gpio0a2", "io2", "4,4,2", "GRF_A", "gpio0a2_sel"]}},
    "SPI0":  {"mode": [], "signal": [], "map": {
      "spi0_clk": ["P10", "gpio0a2", "", "4,4,3", "GRF_A", "gpio0a2_sel"]}},
    "I2C9":  {"mode": [], "signal": [], "map": {
      "i2c9_scl": ["P10", "gpio0a2", "", "4,4,17", "GRF_A", "gpio0a2_sel"]}},
    "PWM":   {"mode": [], "signal": [], "map": {
      "pwm1":     ["P3", "gpio0b0", "", "0,4,1", "GRF_B", "gpio0b0_sel"],
      "nofield":  ["P3", "gpio0b0", "", "0,4,2", "GRF_B", ""],
      "pwm1_alt": ["P3", "gpio0b0", "", "0,4, 1", "GRF_B", "gpio0b0_sel"]}},
    "SDMMC": {"mode": [], "signal": [], "map": {
      "sdmmc_clk": ["P9", "", "", "0,4,1", "GRF_C", "p9_sel"],
      "sdmmc_cmd": ["P9", "", "", "0,4,2", "GRF_C", "p9_sel"],
      "sdmmc_d0":  ["P7", "", "", "4,4,2", "GRF_C", "p7_sel"],
      "sdmmc_d1x": ["P7", "", "", "4,4,3", "GRF_C", "p7_sel"]}},
    "UART9": {"mode": [], "signal": [], "map": {
      "uart0_rx_m0": ["P2", "gpio0a1", "io9", "0,4,5", "GRF_A", "gpio0a1_sel"]}}
  },
  "iomux_register": {
    "GRF_A":  {"address": 4278255616, "fields": ["gpio0a1_sel", "gpio0a2_sel"],
               "gpio0a1_sel": [0, 4], "gpio0a2_sel": [4, 4]},
    "GRF_A2": {"address": 4278255620, "fields": ["gpio0a1_sel2"], "gpio0a1_sel2": [8, 4]},
    "GRF_B":  {"address": 4278255632, "fields": ["gpio0b0_sel", "gpio1a0_sel"],
               "gpio0b0_sel": [0, 4], "gpio1a0_sel": [4, 4]},
    "GRF_D":  {"address": 4278255648, "fields": ["x_sel", "gpio0b0_ext"], "x_sel": [0, 4], "gpio0b0_ext": [4, 4]}
  },
  "power_domain": {
    "vccio_key": ["vccio1", "vccio2"],
    "pmuio_key": ["pmuio1"],
    "vccio1": {"gpio": ["gpio0a1", "gpio0a2"], "default": "3.3V"},
    "vccio2": {"gpio": ["gpio0b0", "gpio0a2"], "default": "1.8V/3.3V"},
    "pmuio1": {"gpio": ["gpio0a1"], "default": "1.8V"}
  }
})");

// Objects of one file are initialized in the order of their definition, so this must stay below
// kChipJson. The Json form is kept as well because the broken-description tests change copies of
// it.
const ChipDoc kChip = chip_doc(kChipJson);
// An empty route map, for tables that start with nothing routed.
const ChipValue& kNoRoutes = ChipValue::empty_object();

// The view yields row numbers after filtering and sorting, so comparing these names checks which
// rows are shown and also their order.
std::vector<std::string> pin_names(const PinPanelDS& pins) {
    std::vector<std::string> out;
    for (std::size_t row : pins.view()) out.push_back(pins.name(row));
    return out;
}

using Names = std::vector<std::string>;

// A chip description with one change made to a copy of the fixture.
Json chip_json_with(const Json::json_pointer& where, const Json& value) {
    Json chip = kChipJson;
    chip[where] = value;
    return chip;
}

ChipDoc chip_with(const Json::json_pointer& where, const Json& value) { return chip_doc(chip_json_with(where, value)); }

}  // namespace

// Signals are keyed by name across all IPs, in document order. This test fixes which entry wins
// when two IPs list one name, and that unknown names and unknown columns answer with nothing
// instead of failing.
TEST(SignalTable, RowsColumnsAndLaterIpWins) {
    SignalDS signals(kChip);
    EXPECT_FALSE(signals.contains("nofield")) << "a signal without a mux field is left out";
    // 6 GPIO, 2 UART0, 1 SPI0, 1 I2C9, 2 of the 3 PWM and 4 SDMMC names make 16. UART9 adds none,
    // because its one name is already in the table.
    EXPECT_EQ(signals.size(), 16u);

    // UART9 lists uart0_rx_m0 again: its entry replaces UART0's, at UART0's position.
    EXPECT_EQ(signals.get_property("uart0_rx_m0", "ip"), "UART9");
    EXPECT_EQ(signals.get_property("uart0_rx_m0", "io"), "io9");
    // The GPIO block fills rows 0 to 5, so row 6 is the first entry of UART0. A replaced entry
    // that moved to the end would show up here.
    EXPECT_EQ(signals.name(6), "uart0_rx_m0");
    EXPECT_EQ(signals.get_fun_reg_field_value("uart0_rx_m0"), (MuxSelection{"GRF_A", "gpio0a1_sel", 5}));
    // The text of pwm1_alt is "0,4, 1": a blank before the mux value is accepted.
    EXPECT_EQ(signals.get_fun_reg_field_value("pwm1_alt"), (MuxSelection{"GRF_B", "gpio0b0_sel", 1}));

    EXPECT_EQ(signals.get_property("uart0_tx_m0", "pin"), "P10");
    EXPECT_EQ(signals.get_property("uart0_tx_m0", "gpio"), "gpio0a2");
    EXPECT_EQ(signals.get_property("uart0_tx_m0", "off_width_val"), "4,4,2");
    EXPECT_EQ(signals.get_property("uart0_tx_m0", "field"), "gpio0a2_sel");
    EXPECT_EQ(signals.get_property("ghost_a", "pin"), std::nullopt);
    EXPECT_EQ(signals.get_property("uart0_tx_m0", "colour"), std::nullopt);
    EXPECT_EQ(signals.get_fun_reg_field_value("ghost_a"), std::nullopt);

    // A description that is not an object gives an empty table, while an object without "ip"
    // throws, as BrokenChipDescriptionsFail checks.
    EXPECT_EQ(SignalDS(chip_doc(Json::array())).size(), 0u);
    EXPECT_EQ(SignalDS(chip_doc(Json("chip"))).size(), 0u);
}

TEST(SignalTable, MuxValueThatIsNotDecimalFailsOnlyItsLookup) {
    // In turn: a letter, an empty last part, a sign, a hexadecimal number and a number too large
    // for 32 bits. The table is still built from each of them, since the mux value is parsed at
    // lookup.
    for (const char* text : {"0,4,x", "0,4,", "0,4,-1", "0,4,0x3", "0,4,99999999999"}) {
        SignalDS signals(chip_with("/ip/SPI0/map/spi0_clk/3"_json_pointer, text));
        EXPECT_THROW(signals.get_fun_reg_field_value("spi0_clk"), std::invalid_argument) << text;
        EXPECT_EQ(signals.get_fun_reg_field_value("pwm1")->value, 1u);
        // The pin of that signal cannot be drawn either.
        PinPanelDS pins(kChip, kNoRoutes, &signals);
        // Drawing a pin looks up the mux value of its functions, so the bad text of spi0_clk makes
        // all of P10 throw. P2 does not list that signal and still draws.
        EXPECT_THROW(pins.cells(*pins.index_of("P10")), std::invalid_argument) << text;
        EXPECT_NO_THROW(pins.cells(*pins.index_of("P2")));
    }
    // The mux value is the part after the last comma, so a text without commas is read whole and
    // gives 12.
    SignalDS plain(chip_with("/ip/SPI0/map/spi0_clk/3"_json_pointer, "12"));
    EXPECT_EQ(plain.get_fun_reg_field_value("spi0_clk")->value, 12u);
}

TEST(SignalTable, BrokenChipDescriptionsFail) {
    const std::pair<const char*, Json> cases[] = {
        {"no ip", [] { Json c = kChipJson; c.erase("ip"); return c; }()},
        {"ip not an object", chip_json_with("/ip"_json_pointer, Json::array())},
        {"ip without map", chip_json_with("/ip/SPI0"_json_pointer, Json::object({{"mode", Json::array()}}))},
        {"entry of five", chip_json_with("/ip/SPI0/map/spi0_clk"_json_pointer, Json::array({"P10", "", "", "4,4,3", "GRF_A"}))},
        {"entry not texts", chip_json_with("/ip/SPI0/map/spi0_clk/0"_json_pointer, 10)},
    };
    // Unlike a bad mux value, these faults throw during construction. An entry needs all six
    // members as texts; the entry of five lacks the field name at its end.
    for (const auto& [what, chip] : cases) EXPECT_THROW(SignalDS{chip_doc(chip)}, std::runtime_error) << what;
}

// A pin gets a row when its type is 0 or 4 in this fixture and at least one of its functions is in
// the signal table. The row keeps just the known functions, in the order the pin lists them.
TEST(PinTable, RowsHoldKnownFunctionsOfUsablePins) {
    SignalDS signals(kChip);
    PinPanelDS pins(kChip, kNoRoutes, &signals);
    // P4 is of type 2, P5 knows no function, P6 has none.
    EXPECT_EQ(pin_names(pins), (Names{"P9", "P10", "P2", "P3", "P7", "P8"}));
    // nofield is missing because the signal table dropped it for its empty mux field.
    EXPECT_EQ(pins.get_property("P3", "functions"), "gpio0_b0/pwm1/pwm1_alt");
    EXPECT_EQ(pins.get_property("P10", "functions"), "gpio0_a2/uart0_tx_m0/spi0_clk/i2c9_scl");
    EXPECT_EQ(pins.get_property("P10", "to"), "");
    EXPECT_EQ(pins.get_property("P10", "gpio"), "gpio0a2");
    EXPECT_EQ(pins.get_property("P8", "gpio"), "GPIO1A0") << "first GPIO function, \"_\" removed, case kept";
    // P7 has no GPIO function. The column is then an empty text, whereas an unknown pin or column
    // gives no value.
    EXPECT_EQ(pins.get_property("P7", "gpio"), "");
    EXPECT_EQ(pins.get_property("P4", "functions"), std::nullopt);
    EXPECT_EQ(pins.get_property("P10", "colour"), std::nullopt);

    // Without a signal table nothing is dropped, and no mux lookup answers.
    PinPanelDS bare(kChip, kNoRoutes, nullptr);
    // A null signal table switches the check for known functions off, so nofield and the ghost
    // signals stay in.
    EXPECT_EQ(bare.get_property("P3", "functions"), "gpio0_b0/pwm1/nofield/pwm1_alt");
    EXPECT_EQ(bare.get_property("P5", "functions"), "ghost_a/ghost_b");
    EXPECT_EQ(bare.get_fun_reg_field_value("pwm1"), std::nullopt);
    EXPECT_EQ(pins.get_fun_reg_field_value("pwm1"), (MuxSelection{"GRF_B", "gpio0b0_sel", 1}));

    // A route map names the functions routed from the start, in function order.
    const ChipDoc route_map = chip_doc(Json{{"spi0_clk", 1}, {"gpio0_a2", 1}, {"ghost_a", 1}});
    // The map gives spi0_clk before gpio0_a2, but the pin's own function list decides the order of
    // the routes. The entry for ghost_a has no effect, as no row has that function.
    PinPanelDS routed(kChip, route_map, &signals);
    EXPECT_EQ(routed.get_property("P10", "to"), "gpio0_a2/spi0_clk");

    EXPECT_EQ(PinPanelDS(chip_doc(Json::array()), kNoRoutes, &signals).size(), 0u);
    // A route map that is not an object empties the whole table, even though the chip itself is
    // sound.
    EXPECT_EQ(PinPanelDS(kChip, chip_doc(Json::array()), &signals).size(), 0u);
}

TEST(PinTable, BrokenPinRecordsFail) {
    const std::pair<const char*, Json> cases[] = {
        {"no pin", [] { Json c = kChipJson; c.erase("pin"); return c; }()},
        {"pin without type", chip_json_with("/pin/P2"_json_pointer, Json{{"name", "gpio0_a1"}})},
        {"type not an integer", chip_json_with("/pin/P2/type"_json_pointer, "0")},
        {"type 0 without name", chip_json_with("/pin/P2"_json_pointer, Json{{"type", 0}})},
        {"type 4 name not text", chip_json_with("/pin/P2/name"_json_pointer, Json::array())},
    };
    // The signal table is null here, so a throw can come from the pin record alone and not from
    // looking up its functions.
    for (const auto& [what, chip] : cases) EXPECT_THROW((PinPanelDS{chip_doc(chip), kNoRoutes, nullptr}), std::runtime_error) << what;
    // Other types need no name.
    EXPECT_NO_THROW((PinPanelDS{chip_with("/pin/P4"_json_pointer, Json{{"type", 2}}), kNoRoutes, nullptr}));
}

// Routes added later keep the order of adding, not the function order used for a route map.
// add_route returns false both for a route that is already there and for a pin without a row.
TEST(PinTable, RoutesKeepTheirOrderWithoutDuplicates) {
    SignalDS signals(kChip);
    PinPanelDS pins(kChip, kNoRoutes, &signals);
    EXPECT_TRUE(pins.add_route("P10", "spi0_clk"));
    EXPECT_EQ(pins.get_property("P10", "to"), "spi0_clk") << "no leading slash";
    EXPECT_TRUE(pins.add_route("P10", "gpio0_a2"));
    EXPECT_FALSE(pins.add_route("P10", "spi0_clk"));
    EXPECT_EQ(pins.get_property("P10", "to"), "spi0_clk/gpio0_a2");
    // P5 was left out of the table because neither of its functions is known, so there is no row
    // to route.
    EXPECT_FALSE(pins.add_route("P5", "ghost_a"));
    pins.clear_route();
    EXPECT_EQ(pins.get_property("P10", "to"), "");
    EXPECT_TRUE(pins.add_route("P10", "gpio0_a2"));
    EXPECT_EQ(pins.get_property("P10", "to"), "gpio0_a2");
}

// "routed" and "collision" are row filters, and a row has to pass the ones that are set. Adding a
// filter twice stores it once, so a single removal is enough, and removing one that is not set
// changes nothing.
TEST(PinTable, RoutedAndCollisionFilters) {
    SignalDS signals(kChip);
    PinPanelDS pins(kChip, kNoRoutes, &signals);
    pins.add_route("P10", "uart0_tx_m0");
    pins.add_route("P3", "pwm1");
    pins.add_route("P3", "gpio0_b0");

    pins.add_filter("routed");
    pins.add_filter("routed");
    EXPECT_EQ(pins.filters(), (Names{"routed"}));
    EXPECT_EQ(pin_names(pins), (Names{"P10", "P3"}));
    pins.add_filter("collision");
    // P10 has a single route and drops out; P3 has two and remains.
    EXPECT_EQ(pin_names(pins), (Names{"P3"}));
    pins.del_filter("routed");
    EXPECT_EQ(pin_names(pins), (Names{"P3"}));
    pins.del_filter("collision");
    pins.del_filter("collision");
    EXPECT_EQ(pins.view().size(), 6u);

    // The iteration copies what it yields.
    auto items = pins.items();
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[3].first, "P3");
    // The three texts are the functions, the routes in the order they were added, and the GPIO
    // name.
    EXPECT_EQ(items[3].second, (std::array<std::string, 3>{"gpio0_b0/pwm1/pwm1_alt", "pwm1/gpio0_b0", "gpio0b0"}));
}

// The text is a regular expression, matched without regard to case, and its beginning selects what
// it is compared with. "gpio0_b|uart" starts with "gpio", so both alternatives are tried at the
// start of the GPIO function: P3 matches gpio0_b0, while P10 is not found although it has a uart
// function.
TEST(PinTable, FilterText) {
    SignalDS signals(kChip);
    PinPanelDS pins(kChip, kNoRoutes, &signals);
    const std::pair<const char*, Names> cases[] = {
        {"", {"P9", "P10", "P2", "P3", "P7", "P8"}},
        // Texts beginning with "gpio": matched at the start of the GPIO function.
        {"gpio", {"P10", "P2", "P3", "P8"}},
        {"GPIO0_A", {"P10", "P2"}},
        {"gpio0a", {}},                   // the function name has the "_", the gpio column has not
        {"gpio0_b|uart", {"P3"}},         // every alternative anchored
        {"gpio1_a1", {"P8"}},             // of several GPIO functions the last counts
        {"gpio1_a0", {}},
        // Other texts: searched anywhere in the peripheral functions of pins with two or more.
        {"uart", {"P10"}},                // P2 has only one peripheral function
        {"CLK", {"P9", "P10"}},
        {"_d1", {"P7"}},
        {"pwm1$", {"P3"}},
        {"a2", {}},                       // GPIO functions are not searched
        {"sdmmc_(clk|d0)", {"P9", "P7"}},
        // Not a pattern: nothing passes.
        {"uart(", {}},
        {"[", {}},
        {"gpio(", {}},
    };
    // One table serves all cases, since each new text replaces the one before it.
    for (const auto& [text, expected] : cases) {
        pins.set_filter_text(text);
        EXPECT_EQ(pin_names(pins), expected) << "filter text \"" << text << "\"";
    }
    // A broken pattern is reported through filter_text_valid instead of an exception, and the
    // empty result also reaches items(), which follows the view.
    pins.set_filter_text("uart(");
    EXPECT_FALSE(pins.filter_text_valid());
    EXPECT_TRUE(pins.items().empty());
    pins.set_filter_text("uart");
    EXPECT_TRUE(pins.filter_text_valid());
    // The text filter and the row filters apply together.
    pins.add_route("P2", "uart0_rx_m0");
    pins.add_filter("routed");
    pins.set_filter_text("gpio0");
    // The text alone would pass P10, P2 and P3; of these just P2 has been routed.
    EXPECT_EQ(pin_names(pins), (Names{"P2"}));
}

// After a board read every pin routes what it selects, mostly its GPIO: the
// toggles must still pick out what matters.
TEST(PinTable, RoutedAndCollisionViewsAfterABoardRead) {
    SignalDS signals(kChip);
    PinPanelDS pins(kChip, kNoRoutes, &signals);
    const std::pair<const char*, const char*> read[] = {
        {"P2", "gpio0_a1"}, {"P10", "uart0_tx_m0"}, {"P3", "pwm1"}, {"P8", "GPIO1_A0"}, {"P9", "sdmmc_clk"},
        {"P7", "UART0_TX_M1"},  // the same signal through its other mux option
    };
    // add_route checks the pin but not the function: P7 accepts UART0_TX_M1, which its function
    // list does not contain.
    for (const auto& [pin, function] : read) ASSERT_TRUE(pins.add_route(pin, function));
    pins.add_sort("pin");

    pins.add_filter("routed");
    // P2 and P8 route just their GPIO function and are left out, so the view does not fill with
    // pins at their plain setting.
    EXPECT_EQ(pin_names(pins), (Names{"P10", "P3", "P7", "P9"}));
    pins.del_filter("routed");
    pins.add_filter("collision");
    // P10 has uart0_tx_m0 and P7 has UART0_TX_M1. Apart from case and the mux option at the end
    // they are the same signal, so both pins collide although each has a single route.
    EXPECT_EQ(pin_names(pins), (Names{"P10", "P7"}));

    // A pin claimed by two routes collides too, even when one is its GPIO.
    ASSERT_TRUE(pins.add_route("P2", "uart0_rx_m0"));
    EXPECT_EQ(pin_names(pins), (Names{"P10", "P2", "P7"}));
}

// Keys rank in the order they were added, and adding one again does not change that. Names compare
// character by character and not by their number, so P10 comes before P2.
TEST(PinTable, SortByCharacterCodesInKeyOrder) {
    SignalDS signals(kChip);
    PinPanelDS pins(kChip, kNoRoutes, &signals);
    pins.add_sort("pin");
    pins.add_sort("pin");
    EXPECT_EQ(pins.sort_keys(), (Names{"pin"}));
    EXPECT_EQ(pin_names(pins), (Names{"P10", "P2", "P3", "P7", "P8", "P9"}));

    // "pin" is taken out and added again after "gpio" so that it becomes the second key and just
    // decides between rows with equal GPIO names.
    pins.del_sort("pin");
    pins.add_sort("gpio");
    pins.add_sort("pin");
    // Empty GPIO first, upper case before lower case, pin name among equals.
    EXPECT_EQ(pin_names(pins), (Names{"P7", "P9", "P8", "P2", "P10", "P3"}));

    pins.del_sort("gpio");
    pins.del_sort("gpio");
    EXPECT_EQ(pins.sort_keys(), (Names{"pin"}));
    pins.del_sort("pin");
    // Without keys the rows return to document order, so sorting does not rearrange the table
    // itself.
    EXPECT_EQ(pin_names(pins), (Names{"P9", "P10", "P2", "P3", "P7", "P8"}));

    // Sorting applies to the filtered rows.
    pins.add_sort("pin");
    pins.set_filter_text("clk");
    EXPECT_EQ(pin_names(pins), (Names{"P10", "P9"}));
}

// A cell's column is the mux value of its function. Functions and marks share that index, so
// marks[3] belongs to the function whose mux value is 3.
TEST(PinTable, CellsByMuxValueAndRouteMarks) {
    SignalDS signals(kChip);
    PinPanelDS pins(kChip, kNoRoutes, &signals);
    // index_of gives the row in the table, not a position in the view, so it stays usable when
    // filters or sorting change.
    std::size_t p10 = *pins.index_of("P10");
    PinCells cells = pins.cells(p10);
    EXPECT_EQ(cells.pin, "P10");
    EXPECT_EQ(cells.gpio, "gpio0a2");
    // Columns without a function are empty views. For P10 the values 0, 2 and 3 fill a column and
    // column 1 stays empty.
    std::array<std::string_view, kPinFunctionCount> expected{};
    expected[0] = "gpio0_a2";
    expected[2] = "uart0_tx_m0";
    expected[3] = "spi0_clk";  // i2c9_scl has mux value 17: no column
    EXPECT_EQ(cells.functions, expected);
    EXPECT_EQ(cells.marks, (std::array<RouteMark, kPinFunctionCount>{}));

    // Two functions with one mux value: the later one shows.
    EXPECT_EQ(pins.cells(*pins.index_of("P3")).functions[1], "pwm1_alt");

    pins.add_route("P10", "spi0_clk");
    // Cells are a snapshot taken at the call, so they must be fetched again after a route was
    // added to see its mark.
    cells = pins.cells(p10);
    EXPECT_EQ(cells.marks[3], RouteMark::routed);
    // One mark is set and 15 are not, which makes 16 columns, for the mux values 0 to 15.
    EXPECT_EQ(std::count(cells.marks.begin(), cells.marks.end(), RouteMark::none), 15);

    pins.add_route("P10", "gpio0_a2");
    pins.add_route("P10", "i2c9_scl");
    cells = pins.cells(p10);
    // A second route turns the mark of the first one from routed into collision as well, so both
    // columns change.
    EXPECT_EQ(cells.marks[0], RouteMark::collision);
    EXPECT_EQ(cells.marks[3], RouteMark::collision);
    // The pin now has three routes, but i2c9_scl has no column to mark, so two marks are set and
    // 14 are not.
    EXPECT_EQ(std::count(cells.marks.begin(), cells.marks.end(), RouteMark::none), 14);
}

// A board read starts by clearing the routes. Then, for each row passed in, it looks for fields
// whose names begin with the row's GPIO name, takes their values from the registers read, and
// routes the function with that mux value.
TEST(PinTable, BoardReadRoutesTheShownRows) {
    SignalDS signals(kChip);
    PinPanelDS pins(kChip, kNoRoutes, &signals);
    IomuxIndex iomux(kChip["iomux_register"]);
    RegisterValues values;
    // gpio0a1_sel is [0, 4] and gpio0a2_sel is [4, 4], so the word 0x25 holds 5 for P2 and 2 for
    // P10. Value 5 of uart0_rx_m0 comes from the UART9 entry that replaced the one of UART0.
    values.set("GRF_A", (2u << 4) | 5u);         // P10: uart0_tx_m0, P2: uart0_rx_m0
    values.set("GRF_B", (7u << 4) | 9u);         // P3: nothing at 9; P8 has gpio GPIO1A0: no field begins so
    values.set("GRF_D", (1u << 4) | 1u);         // P3, a later register: pwm1_alt; x_sel would give P9 sdmmc_clk
    pins.add_route("P9", "sdmmc_clk");

    // The result has one entry for each row passed in, in the same order: P9, P10, P2, P3, P7, P8.
    // For P3, GRF_B holds 9, which none of its functions has, so the search goes on to gpio0b0_ext
    // in GRF_D and finds 1.
    auto found = pins.apply_board_read(pins.view(), values, iomux);
    std::vector<std::optional<uint32_t>> expected{std::nullopt, 2u, 5u, 1u, std::nullopt, std::nullopt};
    EXPECT_EQ(found, expected);
    // P9 has no GPIO name. An empty beginning would match the first field of every register, and
    // x_sel with value 1 would then bring sdmmc_clk back, so such a pin must not be searched for.
    EXPECT_EQ(pins.get_property("P9", "to"), "") << "earlier routes are cleared";
    EXPECT_EQ(pins.get_property("P10", "to"), "uart0_tx_m0");
    EXPECT_EQ(pins.get_property("P2", "to"), "uart0_rx_m0");
    // pwm1 and pwm1_alt share mux value 1; the later one is routed, the same choice that cells()
    // makes.
    EXPECT_EQ(pins.get_property("P3", "to"), "pwm1_alt");
    EXPECT_EQ(pins.get_property("P8", "to"), "");

    // Rows hidden by a filter lose their routes and get none back.
    pins.set_filter_text("gpio0_a1");
    found = pins.apply_board_read(pins.view(), values, iomux);
    // One row was passed in, so there is one value.
    EXPECT_EQ(found, (std::vector<std::optional<uint32_t>>{5u}));
    pins.set_filter_text("");
    EXPECT_EQ(pins.get_property("P10", "to"), "");
    EXPECT_EQ(pins.get_property("P2", "to"), "uart0_rx_m0");

    // A register the board read has no value for is passed over.
    RegisterValues partial;
    partial.set("GRF_D", (1u << 4) | 1u);
    pins.apply_board_read(pins.view(), partial, iomux);
    EXPECT_EQ(pins.get_property("P3", "to"), "pwm1_alt");
    // GRF_A was not read this time. As the routes are cleared first, P2 ends up with none instead
    // of keeping the one from the read before.
    EXPECT_EQ(pins.get_property("P2", "to"), "");
}

// A board read finds each pin's fields through the index of field names: a
// register that several pins share, a pin whose fields sit in two registers
// (a companion), a register no pin uses, and names that share a beginning.
TEST(IomuxIndex, FieldsByNameBeginning) {
    const ChipDoc registers = chip_doc(Json::parse(R"({
      "R_SHARED": {"address": 16, "fields": ["gpio1a1_sel", "gpio1a2_sel", "gpio1a10_sel"],
                   "gpio1a1_sel": [0, 4], "gpio1a2_sel": [4, 4], "gpio1a10_sel": [8, 4]},
      "R_UNUSED": {"address": 20, "fields": ["spare_sel"], "spare_sel": [0, 4]},
      "R_SHARED2": {"address": 24, "fields": ["gpio1a2_sel2", "gpio1a2_sel"],
                    "gpio1a2_sel2": [4, 4], "gpio1a2_sel": [0, 4]},
      "R_BROKEN": 7
    })"));
    // R_BROKEN is a number instead of an object; building the index must leave it out and not
    // throw.
    const IomuxIndex iomux(registers);
    using Hit = std::pair<std::string, std::string>;
    // Names are copied out of the register and field pointers, so the cases compare by text.
    auto hits = [&](std::string_view prefix) {
        std::vector<Hit> out;
        for (const auto& at : iomux.first_fields_starting_with(prefix)) out.emplace_back(at.reg->name, at.field->name);
        return out;
    };
    const std::pair<const char*, std::vector<Hit>> cases[] = {
        // The first field of each register, in register order.
        {"gpio1a2", {{"R_SHARED", "gpio1a2_sel"}, {"R_SHARED2", "gpio1a2_sel2"}}},
        // "gpio1a1" also begins "gpio1a10_sel": the earlier field of the register counts.
        {"gpio1a1", {{"R_SHARED", "gpio1a1_sel"}}},
        {"gpio1a10", {{"R_SHARED", "gpio1a10_sel"}}},
        {"spare", {{"R_UNUSED", "spare_sel"}}},
        {"gpio1", {{"R_SHARED", "gpio1a1_sel"}, {"R_SHARED2", "gpio1a2_sel2"}}},
        {"gpio9", {}},
        {"zzz", {}},
    };
    // Each register gives at most one hit, and the order of its "fields" list decides which.
    // R_SHARED2 lists gpio1a2_sel2 before gpio1a2_sel, so the former is the hit although the
    // latter has the lower offset.
    for (const auto& [prefix, expected] : cases) EXPECT_EQ(hits(prefix), expected) << prefix;
    // Kept when the index is copied: the answers point into the copy.
    const IomuxIndex copy = iomux;
    const auto at = copy.first_fields_starting_with("gpio1a2");
    ASSERT_EQ(at.size(), 2u);
    // These compare addresses, not names. A copy that still pointed into the original would fail
    // here, and its pointers would dangle once the original was gone.
    EXPECT_EQ(at[1].reg, copy.find("R_SHARED2"));
    EXPECT_EQ(at[1].field, copy.find_field("R_SHARED2", "gpio1a2_sel2"));
}

// A write word carries its own mask: the upper 16 bits mark which of the lower 16 bits change, so
// a field can be set without reading the register first. The companion of gpio0a1_sel is
// gpio0a1_sel2 in GRF_A2 at [8, 4]: mask 0xF << 24 and value 8 << 8 give 0x0F000800.
TEST(IomuxIndex, WritesAndFieldValues) {
    IomuxIndex iomux(kChip["iomux_register"]);
    ASSERT_EQ(iomux.registers().size(), 4u);
    // Registers keep the order of the document, which also sets the order in which a board read
    // tries them.
    EXPECT_EQ(iomux.registers()[2].name, "GRF_B");
    // The fixture has the address in decimal: 4278255616 is 0xFF010000.
    EXPECT_EQ(iomux.find("GRF_A")->address, 0xFF010000u);
    EXPECT_EQ(iomux.find("NOPE"), nullptr);
    EXPECT_EQ(iomux.find_field("GRF_A", "gpio0b0_sel"), nullptr);

    // Offset 4, width 4, value 2: the mask in bits 20-23, the value in bits 4-7.
    EXPECT_EQ(iomux.select_writes({"GRF_A", "gpio0a2_sel", 2}), (std::vector<RegisterWrite>{{0xFF010000u, 0x00F00020u}}));
    // With a companion field, 8 goes there next.
    EXPECT_EQ(iomux.select_writes({"GRF_A", "gpio0a1_sel", 5}),
              (std::vector<RegisterWrite>{{0xFF010000u, 0x000F0005u}, {0xFF010004u, 0x0F000800u}}));
    // An unknown field or register gives no writes instead of an error, so a caller has to check
    // for an empty result.
    EXPECT_TRUE(iomux.select_writes({"GRF_A", "nope", 1}).empty());
    EXPECT_TRUE(iomux.select_writes({"NOPE", "gpio0a1_sel", 1}).empty());
    // Clearing sends the value 0 under the field's mask. It is a single write to the field's own
    // register; the companion is not touched, although selecting writes to it.
    EXPECT_EQ(iomux.clear_write("GRF_A", "gpio0a1_sel"), (RegisterWrite{0xFF010000u, 0x000F0000u}));
    EXPECT_EQ(iomux.clear_write("GRF_B", "nope"), std::nullopt);
    // Each write names the register it goes to: the companion write its own.
    {
        // The comparisons above pass with expected writes that have no register name, so equality
        // covers address and word alone and the names need checks of their own.
        const auto writes = iomux.select_writes({"GRF_A", "gpio0a1_sel", 5});
        ASSERT_EQ(writes.size(), 2u);
        EXPECT_EQ(writes[0].reg, "GRF_A");
        EXPECT_EQ(writes[1].reg, "GRF_A2");
        EXPECT_EQ(iomux.clear_write("GRF_A", "gpio0a1_sel")->reg, "GRF_A");
    }

    RegisterValues values;
    // The upper half is filled on purpose: it must not leak into the fields, which are 2 in bits 4
    // to 7 and 5 in bits 0 to 3.
    values.set("GRF_A", 0xABCD0025u);
    EXPECT_EQ(iomux.field_value("GRF_A", "gpio0a2_sel", values), 2u);
    EXPECT_EQ(iomux.field_value("GRF_A", "gpio0a1_sel", values), 5u);
    EXPECT_EQ(iomux.field_value("GRF_B", "gpio0b0_sel", values), std::nullopt) << "not read";
    EXPECT_EQ(iomux.field_value("GRF_A", "nope", values), std::nullopt);
}

TEST(IomuxIndex, BrokenEntriesAreLeftOutWithoutFailing) {
    // A broken register must not keep the chip from opening; only what needs it finds nothing.
    const Json base = kChipJson["iomux_register"];
    auto with = [&](const Json::json_pointer& where, const Json& value) {
        Json r = base;
        r[where] = value;
        return r;
    };
    // b0 uses the register that each case spoils, and a1 uses a sound one. Checking both shows
    // that the damage stays with the broken entry.
    const MuxSelection b0{"GRF_B", "gpio0b0_sel", 1};
    const MuxSelection a1{"GRF_A", "gpio0a1_sel", 5};
    const std::pair<const char*, Json> cases[] = {
        {"register not an object", with("/GRF_B"_json_pointer, 3)},
        {"address a text", with("/GRF_B/address"_json_pointer, "0xff010010")},
        {"address beyond 32 bits", with("/GRF_B/address"_json_pointer, 0x1FF010010LL)},
        {"no fields list", [&] { Json r = base; r["GRF_B"].erase("fields"); return r; }()},
        {"listed field undefined", [&] { Json r = base; r["GRF_B"].erase("gpio0b0_sel"); return r; }()},
        {"field not a pair", with("/GRF_B/gpio0b0_sel"_json_pointer, Json::array({0}))},
        {"field beyond 32 bits", with("/GRF_B/gpio0b0_sel"_json_pointer, Json::array({30, 4}))},
        {"field of width 0", with("/GRF_B/gpio0b0_sel"_json_pointer, Json::array({0, 0}))},
        {"field offset negative", with("/GRF_B/gpio0b0_sel"_json_pointer, Json::array({-4, 4}))},
        {"field past the word", with("/GRF_B/gpio0b0_sel"_json_pointer, Json::array({40, 2}))},
        {"field offset wraps the sum", with("/GRF_B/gpio0b0_sel"_json_pointer, Json::array({UINT64_MAX, 2}))},
        {"field width wraps the sum", with("/GRF_B/gpio0b0_sel"_json_pointer, Json::array({2, UINT64_MAX}))},
    };
    // The last two cases are why a test of offset + width alone is not enough: in 64 bits
    // UINT64_MAX + 2 wraps to 1, which would pass as lying within 32 bits.
    for (const auto& [what, registers] : cases) {
        // An optional lets the index be built inside the no-throw check and still be used after
        // it.
        std::optional<IomuxIndex> iomux;
        const ChipDoc doc = chip_doc(registers);
        ASSERT_NO_THROW(iomux.emplace(doc)) << what;
        EXPECT_TRUE(iomux->select_writes(b0).empty()) << what;
        EXPECT_EQ(iomux->clear_write("GRF_B", "gpio0b0_sel"), std::nullopt) << what;
        // Two writes, to GRF_A and its companion GRF_A2, show that the sound registers were still
        // indexed.
        EXPECT_EQ(iomux->select_writes(a1).size(), 2u) << what;
    }
    // A broken companion register leaves the companion write out.
    const ChipDoc no_companion_doc = chip_doc(with("/GRF_A2/address"_json_pointer, "nowhere"));
    IomuxIndex no_companion(no_companion_doc);
    EXPECT_EQ(no_companion.select_writes(a1), (std::vector<RegisterWrite>{{0xFF010000u, 0x000F0005u}}));
    EXPECT_TRUE(IomuxIndex(chip_doc(Json::array())).registers().empty());
}

// The index leaves out a field beyond the word silently; iomux_field_fault puts the same condition
// into words, naming register, field and the pair as written. The numbers keep their sign and full
// size, so -1 and 18446744073709551615 appear as they are in the description.
TEST(IomuxIndex, FieldsOutsideTheWordAreTheOpeningFault) {
    const Json base = kChip["iomux_register"].to_json();
    EXPECT_EQ(iomux_field_fault(chip_doc(base)), std::nullopt);
    const std::pair<Json, const char*> cases[] = {
        {Json::array({40, 2}), "iomux_register.GRF_B.gpio0b0_sel: [offset, width] [40,2] does not lie within a 32-bit register"},
        {Json::array({UINT64_MAX, 2}),
         "iomux_register.GRF_B.gpio0b0_sel: [offset, width] [18446744073709551615,2] does not lie within a 32-bit register"},
        {Json::array({30, 4}), "iomux_register.GRF_B.gpio0b0_sel: [offset, width] [30,4] does not lie within a 32-bit register"},
        {Json::array({-1, 4}), "iomux_register.GRF_B.gpio0b0_sel: [offset, width] [-1,4] does not lie within a 32-bit register"},
        {Json::array({0, 0}), "iomux_register.GRF_B.gpio0b0_sel: [offset, width] [0,0] does not lie within a 32-bit register"},
    };
    for (const auto& [field, fault] : cases) {
        Json r = base;
        r["GRF_B"]["gpio0b0_sel"] = field;
        // A missing fault becomes an empty text, so a case that reports nothing fails with a
        // readable comparison.
        EXPECT_EQ(iomux_field_fault(chip_doc(r)).value_or(""), fault);
    }
    // Shapes that are not a pair of integers are the index's to leave out.
    Json r = base;
    r["GRF_B"]["gpio0b0_sel"] = "0,4";
    EXPECT_EQ(iomux_field_fault(chip_doc(r)), std::nullopt);
    // Shifting a 32-bit word by 40 is undefined in C++, so a field outside the word gives 0, a
    // word with no mask bits.
    EXPECT_EQ(mux_write_word(40, 2, 1), 0u);
}

// The route table stores names with six texts each and asks the signal table for everything else,
// such as the pin of a signal. Adding a name again keeps its position, but removing and adding it
// puts it at the end.
TEST(RouteTable, RoutesInTheOrderAdded) {
    SignalDS signals(kChip);
    PowerDS power(kChip["power_domain"]);
    RoutePanelDS routes(kNoRoutes, &signals, &power);
    EXPECT_EQ(routes.size(), 0u);
    EXPECT_TRUE(routes.get_exist_route("P2").empty());

    routes.set_property("uart0_rx_m0");
    routes.set_property("pwm1");
    routes.set_property("uart0_rx_m0");
    routes.set_property("gpio0_a1");
    ASSERT_EQ(routes.size(), 3u);
    EXPECT_EQ(routes.name(0), "uart0_rx_m0") << "a second set_property keeps the first position";
    EXPECT_EQ(routes.columns(0), (std::array<std::string, 6>{}));
    // Both names lead to P2 through the signal table, and they come in the order they were added.
    // pwm1 was added between them but belongs to P3.
    EXPECT_EQ(routes.get_exist_route("P2"), (Names{"uart0_rx_m0", "gpio0_a1"}));
    EXPECT_TRUE(routes.get_exist_route("P10").empty());

    routes.del_property("uart0_rx_m0");
    // Removing a name that was not added changes nothing.
    routes.del_property("ghost_a");
    EXPECT_EQ(routes.get_exist_route("P2"), (Names{"gpio0_a1"}));
    EXPECT_EQ(routes.items().front().first, "pwm1");
    routes.set_property("uart0_rx_m0");
    // After the removal pwm1 and gpio0_a1 moved up to rows 0 and 1, so the name added again lands
    // in row 2.
    EXPECT_EQ(routes.name(2), "uart0_rx_m0");
    routes.clear();
    EXPECT_EQ(routes.size(), 0u);
    EXPECT_FALSE(routes.contains("pwm1"));

    // Lookups answer for signals that are not routed.
    EXPECT_EQ(routes.get_fun_gpio("spi0_clk"), "gpio0a2");
    EXPECT_EQ(routes.get_fun_ip("spi0_clk"), "SPI0");
    EXPECT_EQ(routes.get_fun_pin("spi0_clk"), "P10");
    EXPECT_EQ(routes.get_fun_reg_field_value("spi0_clk"), (MuxSelection{"GRF_A", "gpio0a2_sel", 3}));
    EXPECT_EQ(routes.get_fun_gpio("ghost_a"), std::nullopt);
    EXPECT_EQ(routes.get_fun_reg_field_value("nofield"), std::nullopt);
    // The table hands back the very pointer it was given, not a copy, so the power table has to
    // outlive its use through the routes.
    EXPECT_EQ(routes.power(), &power);

    // Without a signal table nothing is known.
    RoutePanelDS bare(kNoRoutes, nullptr, nullptr);
    // The name is accepted without a signal table, but its pin is unknown, so asking by pin finds
    // no route.
    bare.set_property("uart0_rx_m0");
    EXPECT_EQ(bare.get_fun_pin("uart0_rx_m0"), std::nullopt);
    EXPECT_EQ(bare.get_fun_reg_field_value("uart0_rx_m0"), std::nullopt);
    EXPECT_TRUE(bare.get_exist_route("P2").empty());
}

TEST(RouteTable, BuiltFromARouteMap) {
    SignalDS signals(kChip);
    // The document is a temporary that is gone after this statement, so what the table returns
    // later must not depend on it.
    RoutePanelDS routes(chip_text(R"({"pwm1": ["up", "2", "", "", "out", "1"], "spi0_clk": ["", "", "", "", "", ""]})"),
                        &signals, nullptr);
    auto items = routes.items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].first, "pwm1");
    EXPECT_EQ(items[0].second, (std::array<std::string, 6>{"up", "2", "", "", "out", "1"}));
    EXPECT_EQ(RoutePanelDS(chip_doc(Json::array()), &signals, nullptr).size(), 0u);
    // Each entry must have its six texts; a list of one throws, while a map that is not an object
    // just gives an empty table.
    EXPECT_THROW(RoutePanelDS(chip_doc(Json{{"pwm1", Json::array({"up"})}}), &signals, nullptr), std::runtime_error);
}

// The domains are read list by list, vccio_key before pmuio_key, and each one overwrites what an
// earlier one set for the same GPIO. gpio0a1 is in vccio1 and pmuio1 and ends at pmuio1; gpio0a2
// is in vccio1 and vccio2 and ends at vccio2.
TEST(PowerDomains, LaterDomainWinsAndPmuioComesLast) {
    PowerDS power(kChip["power_domain"]);
    EXPECT_EQ(power.get_power_io("gpio0a1"), "pmuio1") << "pmuio_key after vccio_key";
    EXPECT_EQ(power.get_power_io("gpio0a2"), "vccio2") << "later domain of one list";
    EXPECT_EQ(power.get_power_io("gpio0b0"), "vccio2");
    EXPECT_EQ(power.get_power_io("gpio9z9"), std::nullopt);
    EXPECT_EQ(power.size(), 3u);
    EXPECT_EQ(PowerDS(chip_doc(Json::array())).size(), 0u);

    const Json base = kChipJson["power_domain"];
    // Removes a whole key, or just one member of its record when a member is named; the base stays
    // unchanged for the next case.
    auto without = [&](const char* key, const char* member = nullptr) {
        Json p = base;
        if (member) p[key].erase(member);
        else p.erase(key);
        return p;
    };
    const std::pair<const char*, Json> cases[] = {
        {"no pmuio_key", without("pmuio_key")},
        {"no vccio_key", without("vccio_key")},
        {"listed domain without record", without("vccio2")},
        {"domain without gpio", without("pmuio1", "gpio")},
    };
    // Both key lists must exist, and each domain they name needs a record with a "gpio" list;
    // otherwise construction throws.
    for (const auto& [what, domains] : cases) EXPECT_THROW(PowerDS{chip_doc(domains)}, std::runtime_error) << what;
}

TEST(Tables, ConstructorsLogTheirElapsedTime) {
    // The sink holds a reference to this stream, so the stream is declared first and outlives the
    // logger.
    std::ostringstream out;
    // The default logger is shared by the whole process, so it is kept here and put back before
    // the checks. Otherwise later tests would log into a stream that no longer exists.
    auto previous = spdlog::default_logger();
    auto logger = std::make_shared<spdlog::logger>("tables", std::make_shared<spdlog::sinks::ostream_sink_st>(out));
    // spdlog drops messages below info by default, so the level is lowered to let debug lines
    // through as well.
    logger->set_level(spdlog::level::debug);
    logger->set_pattern("%v");
    spdlog::set_default_logger(logger);
    {
        SignalDS signals(kChip);
        PinPanelDS pins(kChip, kNoRoutes, &signals);
        PowerDS power(kChip["power_domain"]);
    }
    spdlog::set_default_logger(previous);
    std::string log = out.str();
    // The pin table logs under "PinDS", not under its type name PinPanelDS, so a search for the
    // type name would find nothing.
    for (const char* line : {"SignalDS elapsed:", "PinDS elapsed:", "PowerDS elapsed:"})
        EXPECT_NE(log.find(line), std::string::npos) << line << " in:\n" << log;
}
