// The check-IOmux report over copies of the IOmux tree: which mode is in force
// for each ticked peripheral, the lines it gives and which of them are red.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/mode_check.h"
#include "support/chip_json.h"

using namespace lumaro;

namespace {

// Runs the mode check over small hand-built trees and compares the report lines and, for the table
// of reports, the addresses it read. The tree says what the user ticked, the mode-select record
// says how to find the mode in force, and a simulated board answers register reads. Lines come
// back one at a time through a callback, so a test can also see what was reported before a
// failure. A failed register read costs one red line, while other failures end the walk with an
// exception.
TreeNode sig(const std::string& name, bool ticked) { return {name, NODE_SIGNAL, ticked, {}}; }
TreeNode mode(const std::string& name, bool ticked, std::vector<TreeNode> signals) {
    return {name, NODE_MODE, ticked, std::move(signals)};
}
TreeNode ip(const std::string& name, bool ticked, std::vector<TreeNode> children) {
    return {name, NODE_IP, ticked, std::move(children)};
}

// UART1 with modes M0 and M1: both ticked, one signal of each ticked, and a
// signal outside the modes ticked too.
TreeNode uart1(bool m0, bool m1) {
    // uart1_rx_m1 stays unticked even when M1 is ticked, so a report for M1 must name uart1_tx_m1
    // alone. uart1_cts is ticked whatever the arguments.
    return ip("UART1", true,
              {mode("M0", m0, {sig("uart1_rx_m0", m0), sig("uart1_tx_m0", m0)}),
               mode("M1", m1, {sig("uart1_rx_m1", false), sig("uart1_tx_m1", m1)}), sig("uart1_cts", true)});
}

// A board of registers; addresses in `broken` cannot be read.
struct Board {
    std::map<uint32_t, uint32_t> registers;
    std::set<uint32_t> broken;
    std::vector<uint32_t> reads;

    // The returned reader holds a pointer to this Board, so the Board must outlive it. An address
    // in neither collection reads as 0.
    RegisterReader reader() {
        return [this](uint32_t address) {
            // Recorded before the failure check, so a read that throws still appears in reads.
            reads.push_back(address);
            if (broken.contains(address)) throw std::runtime_error("read timed out");
            auto it = registers.find(address);
            return it == registers.end() ? 0u : it->second;
        };
    }
};

std::vector<ReportLine> report(const std::vector<TreeNode>& tree, const Json& ip_mode_sel, Board& board) {
    std::vector<ReportLine> lines;
    // The check gets a pointer into this document, which is why it is kept in a named local until
    // the call has returned.
    const ChipDoc doc = chip_doc(ip_mode_sel);
    check_mode_config(tree, &doc.root(), board.reader(), [&](const ReportLine& l) { lines.push_back(l); });
    return lines;
}

// Red without the third flag marks a problem in finding the mode, as opposed to a mode that was
// found but not ticked.
ReportLine red(const std::string& text) { return {text, true}; }
// The board selects a mode the user did not route: what a CI check fails on.
ReportLine mismatch(const std::string& text) { return {text, true, true}; }
ReportLine line(const std::string& text) { return {text, false}; }

// With "auto" false the mode is read from a register. The addresses are hexadecimal texts, with or
// without "0x", and the mode number is the field of "length" bits at "offset". For UART1 a
// register value of 0x20 gives (0x20 >> 4) & 3 = 2, thus M2.
const Json kRegisterSelect = Json::parse(R"({"auto": false, "config": {
    "UART1": {"address": "ff000020", "offset": 4, "length": 2},
    "SPI0": {"address": "0xff000024", "offset": 0, "length": 4},
    "PWM": {"address": "0x0", "offset": 0, "length": 4}
}})");

}  // namespace

// A peripheral takes its number only if it is reported: "GPIO" is skipped, so GPIO0 is 1 and I2C0
// is 2, while one whose read failed still uses up its number. Ticked signals outside the modes are
// listed before those of the mode in force.
TEST(ModeCheck, ReportPerPeripheral) {
    struct Case {
        const char* what;
        std::vector<TreeNode> tree;
        // With "auto" true no register is read. The order of "all" decides, so ["M1", "M0"] gives
        // M1 with both ticked, whereas a peripheral without a record takes M0. Per-tag lists
        // choose signal by signal: clk_out passes over the unticked M2 and takes M1, while d0 has
        // no list and follows "other" to M0.
        Json ip_mode_sel;
        std::map<uint32_t, uint32_t> registers;
        std::set<uint32_t> broken;
        std::vector<ReportLine> expected;
        // Expected addresses in the order read, including reads that fail. Empty means that the
        // board must not be touched.
        std::vector<uint32_t> reads;
    } cases[] = {
        {"register: the board's mode is ticked",
         {uart1(true, true)},
         kRegisterSelect,
         {{0xff000020, 0xffffffdf}},  // bits 4-5 hold 1; every other bit is set
         {},
         {line("1.UART1: mode iomux is M1"), line("    uart1_cts"), line("    M1:uart1_tx_m1")},
         {0xff000020}},
        {"register: the board's mode is not ticked",
         {uart1(true, false)},
         kRegisterSelect,
         {{0xff000020, 0x20}},
         {},
         {mismatch("1.UART1: mode iomux is M2,but not selected")},
         {0xff000020}},
        {"register: no mode-select record",
         {ip("I2S0", true, {mode("M0", true, {sig("i2s0_sclk_m0", true)})})},
         kRegisterSelect,
         {},
         {},
         {red("1.I2S0: mode iomux was not found")},
         {}},
        {"register: the read fails, the walk goes on",
         {uart1(true, true), ip("SPI0", true, {mode("M3", true, {sig("spi0_clk_m3", true)})})},
         kRegisterSelect,
         {{0xff000024, 0x3}},
         {0xff000020},
         {red("1.UART1: reading mode iomux was exception"), line("2.SPI0: mode iomux is M3"),
          line("    M3:spi0_clk_m3")},
         {0xff000020, 0xff000024}},
        {"register: address 0 reads nothing and names no mode",
         {ip("PWM", true, {mode("M0", true, {sig("pwm_out_m0", true)}), sig("pwm_in", true)})},
         kRegisterSelect,
         {},
         {},
         {line("1.PWM: "), line("    pwm_in")},
         {}},
        {"auto: the first ticked mode of `all`",
         {uart1(true, true)},
         Json::parse(R"({"auto": true, "config": {"UART1": {"all": ["M1", "M0"]}}})"),
         {},
         {},
         {line("1.UART1: mode iomux is M1"), line("    uart1_cts"), line("    M1:uart1_tx_m1")},
         {}},
        {"auto: `all` names none of the ticked modes",
         {uart1(true, false)},
         Json::parse(R"({"auto": true, "config": {"UART1": {"all": ["M1"]}}})"),
         {},
         {},
         {line("1.UART1: "), line("    uart1_cts")},
         {}},
        {"auto: no record takes the lowest ticked mode",
         {uart1(true, true)},
         Json::parse(R"({"auto": true, "config": {}})"),
         {},
         {},
         {line("1.UART1: mode iomux is M0"), line("    uart1_cts"), line("    M0:uart1_rx_m0,uart1_tx_m0")},
         {}},
        {"auto: signal tags, one with its own list and one by `other`",
         {ip("SDMMC", true,
             {mode("M0", true, {sig("SDMMC_clk_out_M0", true), sig("SDMMC_d0_M0", true), sig("SDMMC_d1_M0", false)}),
              mode("M1", true, {sig("SDMMC_clk_out_M1", true), sig("SDMMC_d0_M1", true)}),
              mode("M2", false, {sig("SDMMC_clk_out_M2", false)})})},
         Json::parse(R"({"auto": true, "config": {"SDMMC": {"clk_out": ["M2", "M1", "M0"], "other": ["M0", "M1"]}}})"),
         {},
         {},
         {line("1.SDMMC: "), line("    mode:SDMMC_clk_out_M1,SDMMC_d0_M0")},
         {}},
        {"skipped: GPIO, unticked peripherals and ones with nothing ticked below; only ticked signals",
         {ip("GPIO0", true, {sig("gpio0_a0", true)}), ip("GPIO", true, {sig("gpio0_a1", true)}),
          ip("UART0", false, {mode("M0", false, {sig("uart0_tx_m0", false)})}),
          ip("SPI1", true, {mode("M0", false, {sig("spi1_clk_m0", false)})}), ip("EMPTY", true, {}),
          ip("I2C0", true, {sig("i2c0_scl", true), sig("i2c0_sda", true), sig("i2c0_int", false)})},
         kRegisterSelect,
         {},
         {},
         {line("1.GPIO0: "), line("    gpio0_a0"), line("2.I2C0: "), line("    i2c0_scl,i2c0_sda")},
         {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new Board for each case keeps the recorded reads from carrying over.
        Board board{c.registers, c.broken, {}};
        EXPECT_EQ(report(c.tree, c.ip_mode_sel, board), c.expected);
        EXPECT_EQ(board.reads, c.reads);
    }
}

TEST(ModeCheck, OtherFailuresEndTheWalkAfterTheLinesSoFar) {
    // Puts the failing UART1 between two harmless peripherals. The lines of I2C0 show what was
    // reported before the failure, and the absence of I2C1 shows that the walk stopped.
    auto tree = [](const std::string& first_mode) {
        TreeNode uart = uart1(true, false);
        // children[0] is the ticked mode M0 of uart1, so passing "MX" gives a ticked mode without
        // a number.
        uart.children[0].text = first_mode;
        return std::vector<TreeNode>{ip("I2C0", true, {sig("i2c0_scl", true)}), uart,
                                     ip("I2C1", true, {sig("i2c1_scl", true)})};
    };
    // I2C0 has no modes, so its lines are expected even where "auto" is missing. Without any
    // record at all, not even these lines come.
    const std::vector<ReportLine> first{line("1.I2C0: "), line("    i2c0_scl")};
    struct Case {
        const char* what;
        std::vector<TreeNode> tree;
        Json ip_mode_sel;
        std::vector<ReportLine> before;
    } cases[] = {
        {"no ip_mode_sel", tree("M0"), Json(), {}},
        {"no `auto`", tree("M0"), Json::parse(R"({"config": {}})"), first},
        {"tag form without `other`", tree("M0"), Json::parse(R"({"auto": true, "config": {"UART1": {"tx": ["M0"]}}})"),
         first},
        {"a mode name without a number", tree("MX"),
         Json::parse(R"({"auto": true, "config": {"UART1": {"all": ["MX", "M0"]}}})"), first},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        Board board;
        std::vector<ReportLine> lines;
        const ChipDoc doc = chip_doc(c.ip_mode_sel);
        // A null Json stands for a chip without the record and is passed as a null pointer, not as
        // a document holding null.
        const ChipValue* sel = c.ip_mode_sel.is_null() ? nullptr : &doc.root();
        EXPECT_ANY_THROW(
            check_mode_config(c.tree, sel, board.reader(), [&](const ReportLine& l) { lines.push_back(l); }));
        // Lines delivered before the exception must remain with the caller.
        EXPECT_EQ(lines, c.before);
    }
}

// The tag is what lies between the first and the last underscore, so "SDMMC_clk_out_M1" keeps the
// inner one in "clk_out". With fewer than two underscores it is empty.
TEST(ModeCheck, SignalTag) {
    EXPECT_EQ(signal_tag("uart0_tx_m0"), "tx");
    EXPECT_EQ(signal_tag("SDMMC_clk_out_M1"), "clk_out");
    EXPECT_EQ(signal_tag("pwm_m0"), "");
    EXPECT_EQ(signal_tag("pwm"), "");
}
