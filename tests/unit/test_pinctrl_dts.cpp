// The board's pin state as a device-tree fragment, from a small hand-made
// reading; every fragment must also get through Debian's dtc.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "model/open_chip.h"
#include "model/pinctrl_dts.h"
#include "support/chip_json.h"
#include "support/dtc.h"

using namespace lumaro;

namespace {

// Checks how pin functions and pad readings become a device-tree fragment. The first test covers
// the helpers that translate one setting name each. The others parse chip JSON into a ChipDoc,
// build an OpenChip on its root, and pass that with pins, pads and an origin to pinctrl_dts, then
// compare its text and counts and run the text through dtc. The pad helper builds the readings,
// and kChip serves the two tests that need UART, I2C and PWM groups.
TEST(PinctrlDts, SettingNamesOfEverySampleChip) {
    const std::pair<const char*, std::optional<std::string_view>> bias[] = {
        {"none", "bias-disable"},          {"up", "bias-pull-up"},         {"down", "bias-pull-down"},
        {"keeper", "bias-bus-hold"},       {"pull_none", "bias-disable"},  {"pull_up", "bias-pull-up"},
        {"pull_down", "bias-pull-down"},   {"bus_keeper", "bias-bus-hold"}, {"disable", "bias-disable"},
        {"Pull_Up", "bias-pull-up"},       {"repeater", std::nullopt},     {"", std::nullopt},
    };
    // Several vendor spellings share one property, and letter case does not matter: "Pull_Up"
    // gives the same result as "pull_up". A name with no generic counterpart, such as "repeater",
    // must give no value rather than the nearest match.
    for (const auto& [name, property] : bias) EXPECT_EQ(bias_property(name), property) << name;

    const std::pair<const char*, std::optional<std::string_view>> schmitt[] = {
        {"schmitt", "input-schmitt-enable"}, {"noschmitt", "input-schmitt-disable"}, {"fast", std::nullopt}};
    for (const auto& [name, property] : schmitt) EXPECT_EQ(schmitt_property(name), property) << name;

    // Results are whole microamps, so up to three decimals fit: "2.5mA" gives 2500 and "0.125mA"
    // gives 125. "1.2345mA" would be 1234.5 and is refused, as are zero, a sign, a point with no
    // digit after it, and names in other units.
    const std::pair<const char*, std::optional<uint32_t>> drive[] = {
        {"2mA", 2000},       {"16mA", 16000},      {"4 mA", 4000},        {"2.5mA", 2500},      {"0.125mA", 125},
        {"level2", std::nullopt}, {"33ohm", std::nullopt}, {"mA", std::nullopt}, {"0mA", std::nullopt},
        {"1.2345mA", std::nullopt}, {"-4mA", std::nullopt}, {"4.mA", std::nullopt},
    };
    for (const auto& [name, microamps] : drive) EXPECT_EQ(drive_microamps(name), microamps) << name;
}

// Eight GPIOs on one bank; UART0 and I2C1 with their signals listed (the
// IOmux page's tree), PWM_0 known only from the signal table.
const char* const kChip = R"({"chip": "HVD1",
  "pin": {"A1": {"type": 0, "name": "gpio0_a0/UART0_TX"}, "A2": {"type": 0, "name": "gpio0_a1/UART0_RX"},
          "A3": {"type": 0, "name": "gpio0_a2/I2C1_SCL"}, "A4": {"type": 0, "name": "gpio0_a3/I2C1_SDA"},
          "A5": {"type": 0, "name": "gpio0_a4"}, "A6": {"type": 0, "name": "gpio0_a5"},
          "A7": {"type": 0, "name": "gpio0_a6"}, "A8": {"type": 0, "name": "gpio0_a7/PWM_0_OUT"},
          "B1": {"type": 0, "name": "gpio0_b0"}},
  "ip": {"GPIO": {"mode": [], "signal": [], "map": {}},
         "UART0": {"mode": [], "signal": ["UART0_TX", "UART0_RX"], "map": {
           "UART0_TX": ["A1", "gpio0a0", "O", "0,4,1", "R", "gpio0a0_sel"],
           "UART0_RX": ["A2", "gpio0a1", "I", "4,4,1", "R", "gpio0a1_sel"]}},
         "I2C1": {"mode": [], "signal": ["I2C1_SCL", "I2C1_SDA"], "map": {
           "I2C1_SCL": ["A3", "gpio0a2", "I/O", "8,4,2", "R", "gpio0a2_sel"],
           "I2C1_SDA": ["A4", "gpio0a3", "I/O", "12,4,2", "R", "gpio0a3_sel"]}},
         "PWM_0": {"mode": [], "signal": [], "map": {
           "PWM_0_OUT": ["A8", "gpio0a7", "O", "28,4,1", "R", "gpio0a7_sel"]}}},
  "iomux_register": {"R": {"address": 4096, "fields": []}},
  "power_domain": {"vccio_key": [], "pmuio_key": []},
  "gpio_op_data": {"members": []}})";

// A reading as read_gpio_port gives it: a line per step, the failed ones
// marked, the cells holding the names read.
PadReading pad(const std::string& gpio, const std::string& pull, const std::string& ds, const std::string& smt,
               const std::string& ddr, const std::string& dr, const std::vector<std::string>& failed = {}) {
    PadReading r{gpio, {}, {}};
    // The step names do double duty: they go into the log line and are matched against the failed
    // list. A caller must spell them exactly as here, for example "io dir", or the step counts as
    // read.
    const std::pair<GpioGridCol, std::pair<const char*, std::string>> steps[] = {
        {GPIO_GRID_COL_PULL, {"pull", pull}},       {GPIO_GRID_COL_DS, {"drive_strength", ds}},
        {GPIO_GRID_COL_SMT, {"schmitt", smt}},      {GPIO_GRID_COL_DDR, {"io dir", ddr}},
        {GPIO_GRID_COL_DR, {"output signal", dr}},
    };
    for (const auto& [column, step] : steps) {
        const bool fails = std::find(failed.begin(), failed.end(), step.first) != failed.end();
        // Every step gets a line, failed or not, and each successful one carries the same val=1.
        // The differing settings the tests expect can therefore come only from the cells.
        r.lines.push_back(gpio + "    get " + step.first + "    cmd=io -l 4 0xf0000000" +
                          (fails ? "    exception!!!" : "    val=1"));
        // A failed step leaves its column out altogether instead of storing an empty text.
        // Whatever value the caller passed for that step is dropped.
        if (!fails) r.cells[column] = step.second;
    }
    return r;
}

TEST(PinctrlDts, GroupsPerPeripheralOutputsAndWhatCouldNotBeRead) {
    const ChipDoc doc = chip_text(kChip);
    const OpenChip chip(doc.root());
    // The third member is the selected function: a peripheral signal, the GPIO's own name when the
    // pin is plain GPIO, or nothing when the mux value matches no listed function.
    const std::vector<PinFunction> pins{
        {"A1", "gpio0a0", "UART0_TX"}, {"A2", "gpio0a1", "UART0_RX"},  {"A3", "gpio0a2", "I2C1_SCL"},
        {"A4", "gpio0a3", "I2C1_SDA"}, {"A5", "gpio0a4", "gpio0_a4"}, {"A6", "gpio0a5", "gpio0_a5"},
        {"A7", "gpio0a6", "gpio0_a6"}, {"A8", "gpio0a7", "PWM_0_OUT"}, {"B1", "gpio0b0", std::nullopt},
    };
    // The UART pads are given in reverse, gpio0a1 before gpio0a0, while the expected text lists
    // gpio0a0 first. The order of the readings must not show in the fragment.
    const std::vector<PadReading> pads{
        pad("gpio0a1", "pull_up", "8mA", "schmitt", "input", "low"),
        pad("gpio0a0", "pull_up", "8mA", "schmitt", "input", "low"),
        // I2C1's two pins differ: one pulled up at 4 mA, one kept by a
        // repeater at a drive level that names no current.
        pad("gpio0a2", "pull_up", "4mA", "noschmitt", "input", "low"),
        pad("gpio0a3", "repeater", "level2", "noschmitt", "input", "low"),
        pad("gpio0a4", "pull_none", "2mA", "noschmitt", "output", "high"),
        pad("gpio0a5", "pull_down", "2mA", "noschmitt", "output", "low"),
        pad("gpio0a6", "pull_down", "2mA", "noschmitt", "input", "low"),  // an input: not stated
        pad("gpio0a7", "bus_keeper", "", "noschmitt", "output", "", {"drive_strength"}),
        pad("gpio0b0", "none", "2mA", "noschmitt", "output", "high"),
    };
    // The time is in seconds since the epoch and is printed in UTC, so the expected header does
    // not depend on the time zone of the machine running the test.
    const DtsOrigin origin{"HVD1", "adb 127.0.0.1:5555",
                           std::chrono::system_clock::time_point(std::chrono::seconds(1'797'397'961)), "Lumaro v1.0"};
    const PinctrlDts dts = pinctrl_dts(chip, pins, pads, origin);

    EXPECT_EQ(dts.groups, 4u);  // gpio-state, i2c1, pwm_0, uart0
    // Nine pins go in and two stay out: gpio0a6 is an input GPIO and gpio0b0 has no function. That
    // leaves two each for gpio-state, i2c1 and uart0, and one for pwm_0.
    EXPECT_EQ(dts.pins, 7u);
    // Only the failed drive strength of gpio0a7 counts. "repeater" and "level2" were read and
    // merely have no generic property, so they become comments without raising the count.
    EXPECT_EQ(dts.unread, 1u);
    EXPECT_EQ(pinctrl_wrote_line("a.dtsi", dts), "Wrote a.dtsi: 4 groups, 7 pins");
    // A count of one takes the singular noun.
    EXPECT_EQ(pinctrl_wrote_line("b.dtsi", {"", 1, 1, 0}), "Wrote b.dtsi: 1 group, 1 pin");
    // The comparison is exact, tabs and blank lines included. Groups come sorted by name. Pins
    // with equal settings share one list, as in uart0, whose properties sit directly in the group;
    // differing settings split a group into pins-1, pins-2. An output level is written only for
    // GPIOs, so pwm_0 has none although its pad reads as an output.
    const std::string expected = R"(/*
 * Pin state read from a live board: the function of every routed pin and
 * the pad settings of those pins and of the GPIOs left driving an output.
 *
 * Chip:  HVD1
 * Board: adb 127.0.0.1:5555
 * Read:  2026-12-16T05:12:41Z
 * Tool:  Lumaro v1.0
 *
 * Include it after a root that holds the node labelled "pinctrl".
 */

&pinctrl {
	/* gpio0b0 (B1): its mux field selects no function the chip lists */

	gpio_state: gpio-state {
		pins-1 {
			pins = "gpio0a4";
			function = "gpio";
			bias-disable;
			input-schmitt-disable;
			drive-strength = <2>;
			output-high;
		};

		pins-2 {
			pins = "gpio0a5";
			function = "gpio";
			bias-pull-down;
			input-schmitt-disable;
			drive-strength = <2>;
			output-low;
		};
	};

	i2c1_pins: i2c1-pins {
		pins-1 {
			pins = "gpio0a2";
			function = "i2c1";
			bias-pull-up;
			input-schmitt-disable;
			drive-strength = <4>;
		};

		pins-2 {
			pins = "gpio0a3";
			function = "i2c1";
			/* pull "repeater" matches no generic bias property */
			input-schmitt-disable;
			/* drive strength "level2" names no current */
		};
	};

	pwm_0_pins: pwm_0-pins {
		pins = "gpio0a7";
		function = "pwm_0";
		bias-bus-hold;
		input-schmitt-disable;
		/* drive strength could not be read */
	};

	uart0_pins: uart0-pins {
		pins = "gpio0a0", "gpio0a1";
		function = "uart0";
		bias-pull-up;
		input-schmitt-enable;
		drive-strength = <8>;
	};
};
)";
    EXPECT_EQ(dts.text, expected);

    const ToolRun dtc = compile_pinctrl_fragment(dts.text);
    EXPECT_EQ(dtc.status, 0) << dtc.err;
    // The error text is checked besides the status because dtc can print warnings and still exit
    // with zero.
    EXPECT_EQ(dtc.err, "");
}

// Peripherals whose names differ only where a label cannot tell them apart
// ('-', '_' and '.' all become '_'): each node gets a label of its own, and
// dtc takes the fragment.
TEST(PinctrlDts, LabelsStayUniqueWhenNamesFoldTogether) {
    const ChipDoc doc = chip_text(R"({"chip": "HVD2",
      "pin": {"A1": {"type": 0, "name": "gpio0_a0/SPIA_CLK"}, "A2": {"type": 0, "name": "gpio0_a1/SPIB_CLK"},
              "A3": {"type": 0, "name": "gpio0_a2/SPIC_CLK"}},
      "ip": {"SPI-9": {"mode": [], "signal": ["SPIA_CLK"], "map": {
               "SPIA_CLK": ["A1", "gpio0a0", "O", "0,4,1", "R", "gpio0a0_sel"]}},
             "SPI_9": {"mode": [], "signal": ["SPIB_CLK"], "map": {
               "SPIB_CLK": ["A2", "gpio0a1", "O", "4,4,1", "R", "gpio0a1_sel"]}},
             "SPI.9": {"mode": [], "signal": ["SPIC_CLK"], "map": {
               "SPIC_CLK": ["A3", "gpio0a2", "O", "8,4,1", "R", "gpio0a2_sel"]}}},
      "iomux_register": {"R": {"address": 4096, "fields": []}},
      "power_domain": {"vccio_key": [], "pmuio_key": []},
      "gpio_op_data": {"members": []}})");
    const OpenChip chip(doc.root());
    const std::vector<PinFunction> pins{
        {"A1", "gpio0a0", "SPIA_CLK"}, {"A2", "gpio0a1", "SPIB_CLK"}, {"A3", "gpio0a2", "SPIC_CLK"}};
    std::vector<PadReading> pads;
    for (const char* gpio : {"gpio0a0", "gpio0a1", "gpio0a2"})
        pads.push_back(pad(gpio, "pull_up", "8mA", "schmitt", "input", "low"));
    const PinctrlDts dts = pinctrl_dts(chip, pins, pads, {"HVD2", "b", {}, "t"});
    // Names that fold to the same label must still stay three separate groups.
    EXPECT_EQ(dts.groups, 3u);
    auto has = [&](const std::string& part) { return dts.text.find(part) != std::string::npos; };
    // Node names keep their punctuation; only the labels fold and take a suffix. Numbers follow
    // the sorted names, not the order of the pins: '-' sorts before '.', and '.' before '_', so
    // SPI.9 gets _2 although its pin comes last.
    EXPECT_TRUE(has("\tspi_9_pins: spi-9-pins {\n")) << dts.text;
    EXPECT_TRUE(has("\tspi_9_pins_2: spi.9-pins {\n")) << dts.text;
    EXPECT_TRUE(has("\tspi_9_pins_3: spi_9-pins {\n")) << dts.text;
    const ToolRun dtc = compile_pinctrl_fragment(dts.text);
    // A label used twice would make dtc fail, so this confirms the numbering independently of the
    // text checks above.
    EXPECT_EQ(dtc.status, 0) << dtc.err;
    EXPECT_EQ(dtc.err, "");
}

// A GPIO output whose level failed, one whose direction failed, one whose
// pad was never read, and a long group whose pins wrap and sort by bank.
TEST(PinctrlDts, UnreadLevelsDirectionsAndPadsAreSaidNotGuessed) {
    const ChipDoc doc = chip_text(kChip);
    const OpenChip chip(doc.root());
    // gpio0a6 and gpio0a0 get no reading below, which sets them apart from pads that were read but
    // had a failed step.
    std::vector<PinFunction> pins{{"A5", "gpio0a4", "gpio0_a4"}, {"A6", "gpio0a5", "gpio0_a5"},
                                  {"A7", "gpio0a6", "gpio0_a6"}, {"A1", "gpio0a0", "UART0_TX"}};
    std::vector<PadReading> pads{
        pad("gpio0a4", "pull_none", "2mA", "noschmitt", "output", "", {"output signal"}),
        pad("gpio0a5", "pull_none", "2mA", "noschmitt", "", "", {"io dir"}),
    };
    // UART0 on many banks (as if), to see the order and the wrapping.
    for (const char* gpio : {"gpio10a0", "gpio2b1", "gpio2a7", "gpio1d0", "gpio9c3", "gpio2a0", "gpio3a3"}) {
        // None of these GPIOs exists in kChip, so their place in the uart0 group follows from the
        // signal name alone. The shared ball "X" has no effect on the grouping.
        pins.push_back({"X", gpio, "UART0_RX"});
        pads.push_back(pad(gpio, "pull_up", "8mA", "schmitt", "input", "low"));
    }
    const PinctrlDts dts = pinctrl_dts(chip, pins, pads, {"HVD1", "", {}, "Lumaro v1.0"});
    auto has = [&](const std::string& part) { return dts.text.find(part) != std::string::npos; };
    EXPECT_TRUE(has(" * Board: unknown\n")) << dts.text;
    EXPECT_TRUE(has(" * Read:  1970-01-01T00:00:00Z\n"));
    // The wording separates two cases: "could not be read" for a step that failed, "was not read"
    // for a GPIO with no reading at all. Without a known direction, neither pin enters a group.
    EXPECT_TRUE(has("\t/* gpio0a5 (A6): a GPIO whose direction could not be read */\n")) << dts.text;
    EXPECT_TRUE(has("\t/* gpio0a6 (A7): a GPIO whose direction was not read */\n"));
    // The direction was read as output, so the pin stays in gpio-state with its other settings,
    // and only the level becomes a comment.
    EXPECT_TRUE(has("\t\tpins = \"gpio0a4\";\n\t\tfunction = \"gpio\";\n\t\tbias-disable;\n\t\t"
                    "input-schmitt-disable;\n\t\tdrive-strength = <2>;\n\t\t/* output level could not be read */\n"))
        << dts.text;
    // The UART's pad of gpio0a0 was not read: a comment, not a guess, in a
    // subnode of its own.
    EXPECT_TRUE(has("\t\tpins-1 {\n\t\t\tpins = \"gpio0a0\";\n\t\t\tfunction = \"uart0\";\n"
                    "\t\t\t/* pad settings not read */\n"))
        << dts.text;
    // Banks sort as numbers: gpio10a0 comes last, where a plain text sort would put it before
    // gpio1d0. The continuation line is padded by seven blanks, the width of "pins = ", to line up
    // the names.
    EXPECT_TRUE(has("\t\t\tpins = \"gpio1d0\", \"gpio2a0\", \"gpio2a7\", \"gpio2b1\", \"gpio3a3\", \"gpio9c3\",\n"
                    "\t\t\t       \"gpio10a0\";\n"))
        << dts.text;
    EXPECT_EQ(dts.groups, 2u);
    // gpio0a4, gpio0a0 and the seven added UART pins. The two GPIOs of unknown direction appear
    // only as comments and are not counted.
    EXPECT_EQ(dts.pins, 9u);
    EXPECT_EQ(dts.unread, 4u);  // a level, a direction, a GPIO and a pad never read
    const ToolRun dtc = compile_pinctrl_fragment(dts.text);
    EXPECT_EQ(dtc.status, 0) << dtc.err;
    EXPECT_EQ(dtc.err, "");

    // Nothing routed, nothing driven: an empty overlay dtc still takes.
    const PinctrlDts empty = pinctrl_dts(chip, {{"A5", "gpio0a4", "gpio0_a4"}},
                                         {pad("gpio0a4", "pull_none", "2mA", "noschmitt", "input", "low")},
                                         {"HVD1", "b", {}, "t"});
    // The only pin is a GPIO read as an input, so it forms no group and is not counted.
    EXPECT_EQ(empty.groups, 0u);
    EXPECT_EQ(empty.pins, 0u);
    EXPECT_EQ(compile_pinctrl_fragment(empty.text).status, 0);
}

}  // namespace
