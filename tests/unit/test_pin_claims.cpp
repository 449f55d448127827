// The kernel's pin claims: the pinmux-pins rows in the forms kernels print
// them, and which writes take a claimed pin from its driver, over the HVT300
// fixture chip.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "device/claim_check.h"
#include "model/chip_file.h"
#include "model/open_chip.h"
#include "model/pin_claims.h"
#include "support/chip_json.h"

using namespace lumaro;

namespace {

// Each row is parsed alone, so a field that leaks in from a neighbouring line cannot hide here.
// The GPIO name comes from the name in parentheses, not from the pin number: pin 44 is gpio1-12,
// and 12 is letter 12 / 8 = 1 (b) and digit 12 % 8 = 4, hence gpio1b4. An offset of 32 lies past
// d7, so gpio0-32 is expected to keep its name with no GPIO name.
TEST(PinClaims, RowsInEveryFormTheKernelPrints) {
    // The wanted claim is compared as a whole, so a field read wrongly and a field left over both
    // fail the case.
    struct Case {
        const char* line;
        PinClaim want;  // number, name, gpio, mux owner, gpio owner, function, group, hog
    } cases[] = {
        {"pin 0 (gpio0-0): (MUX UNCLAIMED) (GPIO UNCLAIMED)", {0, "gpio0-0", "gpio0a0", "", "", "", "", false}},
        {"pin 1 (gpio0-1): (MUX UNCLAIMED) gpio0:1", {1, "gpio0-1", "gpio0a1", "", "gpio0:1", "", "", false}},
        {"pin 12 (gpio0-12): fe650000.serial (GPIO UNCLAIMED) function uart2 group uart2m0-xfer",
         {12, "gpio0-12", "gpio0b4", "fe650000.serial", "", "uart2", "uart2m0-xfer", false}},
        {"pin 44 (gpio1-12): fe2b0000.mmc gpio1:12 (HOG) function sdmmc0 group sdmmc0-bus4",
         {44, "gpio1-12", "gpio1b4", "fe2b0000.mmc", "gpio1:12", "sdmmc0", "sdmmc0-bus4", true}},
        {"pin 31 (gpio0-31): pinctrl (GPIO UNCLAIMED) (HOG)", {31, "gpio0-31", "gpio0d7", "pinctrl", "", "", "", true}},
        // Strict controllers.
        {"pin 3 (gpio2-3): UNCLAIMED", {3, "gpio2-3", "gpio2a3", "", "", "", "", false}},
        {"pin 4 (gpio2-4): device ff3a0000.i2c function i2c3 group i2c3m0-xfer",
         {4, "gpio2-4", "gpio2a4", "ff3a0000.i2c", "", "i2c3", "i2c3m0-xfer", false}},
        {"pin 5 (gpio2-5): device ff3a0000.i2c (HOG) function i2c3 group i2c3m0-xfer",
         {5, "gpio2-5", "gpio2a5", "ff3a0000.i2c", "", "i2c3", "i2c3m0-xfer", true}},
        {"pin 6 (gpio2-6): GPIO gpio2:6", {6, "gpio2-6", "gpio2a6", "", "gpio2:6", "", "", false}},
        {"pin 7 (gpio2-7): ff3a0000.i2c|gpio2:7", {7, "gpio2-7", "gpio2a7", "ff3a0000.i2c", "gpio2:7", "", "", false}},
        {"pin 8 (gpio2-8): UNCLAIMED|gpio2:8", {8, "gpio2-8", "gpio2b0", "", "gpio2:8", "", "", false}},
        // CR line ends; pin names that are not gpioB-N keep no GPIO name.
        {"pin 9 (gpio3-9): fe650000.serial (GPIO UNCLAIMED)\r", {9, "gpio3-9", "gpio3b1", "fe650000.serial", "", "", "", false}},
        {"pin 40 (PB8): 40000000.spi (GPIO UNCLAIMED) function spi1 group pb8", {40, "PB8", "", "40000000.spi", "", "spi1", "pb8", false}},
        {"pin 32 (gpio0-32): (MUX UNCLAIMED) (GPIO UNCLAIMED)", {32, "gpio0-32", "", "", "", "", "", false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The line goes in without a line end, which makes each case also a last line cut off at
        // the end of the text.
        PinClaims claims = parse_pinmux_pins(c.line);
        ASSERT_EQ(claims.pins().size(), 1u);
        EXPECT_EQ(claims.pins()[0], c.want);
        // Either owner is enough for a claim. The hog flag, the function and the group do not
        // enter into it.
        EXPECT_EQ(claims.pins()[0].claimed(), !c.want.mux_owner.empty() || !c.want.gpio_owner.empty());
    }
}

// Two controllers' files run together, as when several are read one after the other. Pin numbers
// start again in the second file, so pin 0 occurs twice, and lookup has to go by GPIO name to tell
// gpio0a0 from gpio4a0.
TEST(PinClaims, ConcatenatedFilesJunkAndOwnerText) {
    const std::string text =
        "Pinmux settings per pin\r\n"
        "Format: pin (name): mux_owner gpio_owner hog?\r\n"
        "pin 0 (gpio0-0): (MUX UNCLAIMED) (GPIO UNCLAIMED)\r\n"
        "pin 12 (gpio0-12): fe650000.serial (GPIO UNCLAIMED) function uart2 group uart2m0-xfer\r\n"
        "pin twelve (gpio0-12): nonsense\n"
        "pin 13 gpio0-13: no parentheses\n"
        "pin 14 (gpio0-14\n"
        "pin \n"
        "Pinmux settings per pin\n"
        "Format: pin (name): mux_owner|gpio_owner (strict) hog?\n"
        "pin 0 (gpio4-0): GPIO gpio4:0\n"
        "pin 1 (gpio4-1): UNCLAIMED";  // the last line without its end
    PinClaims claims = parse_pinmux_pins(text);
    // The four rows are gpio0-0, gpio0-12, gpio4-0 and gpio4-1. The headings, the number written
    // as a word, the missing or unclosed parenthesis and the bare "pin " give none, and they do
    // not stop the rows after them from being read.
    ASSERT_EQ(claims.pins().size(), 4u);
    ASSERT_TRUE(claims.find("gpio0b4"));
    // The owner text has three shapes: a mux owner with function and group in parentheses, a GPIO
    // owner with "GPIO " before it, and an empty text for a pin nobody claims.
    EXPECT_EQ(claims.find("gpio0b4")->owner_text(), "fe650000.serial (uart2 / uart2m0-xfer)");
    EXPECT_EQ(claims.find("gpio4a0")->owner_text(), "GPIO gpio4:0");
    EXPECT_EQ(claims.find("gpio0a0")->owner_text(), "");
    EXPECT_FALSE(claims.find("gpio4a1")->claimed());
    EXPECT_EQ(claims.find("gpio9a0"), nullptr);
    EXPECT_TRUE(parse_pinmux_pins("").empty());
    // The length of 10 is needed to get the zero bytes into the string. Built from the literal
    // alone, it would end at the first zero and repeat the empty case above.
    EXPECT_TRUE(parse_pinmux_pins(std::string("\0\0pin 1 (\0", 10)).empty());
}

// Lines a fuzzer or a broken board made: each is passed over or read as far
// as it goes, never thrown on, and the lines that are no row are counted.
TEST(PinClaims, OddLinesNeverThrowAndUnreadableOnesAreCounted) {
    // A function word with no name behind it still leaves a row, with the function empty. Headings
    // and blank lines are not counted as unreadable: the last case has a line of 20000 bytes,
    // blank lines and "junk", which makes 2, not 5.
    struct Case {
        std::string text;
        std::size_t rows, unreadable;
        std::string function;  // of the first row
    } cases[] = {
        {"pin 0 (gpio0-0): x function  group g", 1, 0, ""},
        {"pin 0 (gpio0-0): function  group g", 1, 0, ""},
        {"pin 0 (gpio0-0): x function group ", 1, 0, ""},
        {"pin 0 (gpio0-0): x function uart0 function  group g", 1, 0, ""},
        {"Pinmux settings per pin\nFormat: pin (name): mux_owner gpio_owner hog?\n\npin 1 (gpio0-1): UNCLAIMED\n", 1, 0, ""},
        {"pin twelve (gpio0-12): x\nrandom words\n\x01\xff\xfe\npin 1 (gpio0-1): UNCLAIMED", 1, 3, ""},
        {std::string(20000, '\x9c') + "\n" + std::string(3, '\n') + "junk", 0, 2, ""},
    };
    for (const Case& c : cases) {
        // The trace is cut to 60 bytes because one case is over 20000 bytes long.
        SCOPED_TRACE(c.text.substr(0, 60));
        // Declared outside the macro because the checks below still need the result after the
        // statement inside ASSERT_NO_THROW has ended.
        PinClaims claims;
        ASSERT_NO_THROW(claims = parse_pinmux_pins(c.text));
        ASSERT_EQ(claims.pins().size(), c.rows);
        EXPECT_EQ(claims.unreadable_lines(), c.unreadable);
        // A case may expect no rows at all, and then there is no first row to look at.
        if (c.rows) {
            EXPECT_EQ(claims.pins()[0].function, c.function);
            EXPECT_NO_THROW((void)claims.pins()[0].owner_text());
        }
    }
}

// HVT300: GRF_GPIO0A_IOMUX_L (0xfd5f8000) holds a0..a3 in 4-bit fields;
// GRF_GPIO0B_IOMUX_L (0xfd5f8008) b0, b1; its companion ..._L2 (0xfd5f800c)
// b0's companion field at bit 4.
class ClaimedRemuxes : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, so the description has to stay above
    // the chip that is opened from it. A fixture that cannot be read gives the text "null" in
    // place of a description.
    ChipDoc doc = [] {
        auto text = read_file_bytes(std::filesystem::path(LUMARO_FIXTURES_DIR) / "gui" / "HVT300.json");
        return chip_text(text ? *text : "null");
    }();
    OpenChip chip{doc};
    // a0 muxed by the serial driver; a1 used as a GPIO by the kernel; b0
    // muxed too (its companion must not count); a2 nobody's.
    PinClaims claims = parse_pinmux_pins(
        "pin 0 (gpio0-0): fe650000.serial (GPIO UNCLAIMED) function uart1 group uart1m0-xfer\n"
        "pin 1 (gpio0-1): (MUX UNCLAIMED) gpio0:1\n"
        "pin 2 (gpio0-2): (MUX UNCLAIMED) (GPIO UNCLAIMED)\n"
        "pin 8 (gpio0-8): fe650000.serial (GPIO UNCLAIMED) function uart1 group uart1m0-ctsn\n");
    // The board: a0 = 2 (UART1_TX_M0), a1 = 0 (its GPIO), a2 = 3, b0 = 2.
    std::map<uint32_t, uint32_t> board{{0xfd5f8000, 0x0302}, {0xfd5f8008, 0x0002}, {0xfd5f800c, 0x0080}};

    // Runs the check and turns each result into one short line, such as "A1 gpio0a0 -> SPI0_CLK",
    // so that a case can state its outcome as text. A mux value that belongs to no signal is shown
    // as its number. With known false the reader has no value for any address, which stands for a
    // board that could not be read.
    std::vector<std::string> remuxed(const std::vector<RegisterWrite>& writes, bool known = true) {
        std::vector<std::string> out;
        // An address missing from the board map makes at() throw, so a case fails if the check
        // reads a register the fixture does not provide. The case that writes 0xfd5f8010 relies on
        // this.
        auto current = [&](uint32_t address) -> std::optional<uint32_t> {
            if (!known) return std::nullopt;
            return board.at(address);
        };
        for (const ClaimedRemux& r : claimed_remuxes(claims, chip.signals(), chip.iomux(), writes, current))
            out.push_back(r.pin + " " + r.claim.gpio + " -> " + (r.to_function.empty() ? std::to_string(r.to_mux) : r.to_function));
        return out;
    }
};

// In a written word the high half enables bits and the low half gives their values. 0x00f00020
// enables bits 4 to 7 and puts 2 there, so a1 goes from 0 to UART1_RX_M0, while 0x00000001 enables
// nothing and changes nothing. A claimed pin is reported when its new value differs from the
// board's. With the board unread there is nothing to compare with, so even the value it holds is
// reported.
TEST_F(ClaimedRemuxes, OnlyAChangeOfAClaimedPinsFunctionCounts) {
    using V = std::vector<std::string>;
    // The writes of a case are handed over together and in order. In the case that sets b0 and
    // then its companion, the pin must come out once, with the function its main field selects.
    struct Case {
        const char* what;
        std::vector<RegisterWrite> writes;
        bool known;
        V want;
    } cases[] = {
        {"a0 to SPI0_CLK", {{0xfd5f8000, 0x000f0001}}, true, V{"A1 gpio0a0 -> SPI0_CLK"}},
        {"a0 to its GPIO", {{0xfd5f8000, 0x000f0000}}, true, V{"A1 gpio0a0 -> gpio0_a0"}},
        {"a0 to what it holds", {{0xfd5f8000, 0x000f0002}}, true, V{}},
        {"a0 to a value no signal has", {{0xfd5f8000, 0x000f0007}}, true, V{"A1 gpio0a0 -> 7"}},
        {"a0 value bits without the enable", {{0xfd5f8000, 0x00000001}}, true, V{}},
        {"a1 kept a GPIO", {{0xfd5f8000, 0x00f00000}}, true, V{}},
        {"a1 taken by the UART", {{0xfd5f8000, 0x00f00020}}, true, V{"A2 gpio0a1 -> UART1_RX_M0"}},
        {"a2 is nobody's", {{0xfd5f8000, 0x0f000100}}, true, V{}},
        {"a0 and a1 in one word", {{0xfd5f8000, 0x00ff0021}}, true, V{"A1 gpio0a0 -> SPI0_CLK", "A2 gpio0a1 -> UART1_RX_M0"}},
        {"b0's companion alone", {{0xfd5f800c, 0x00f00080}}, true, V{}},
        {"b0 to its GPIO, then the companion", {{0xfd5f8008, 0x000f0000}, {0xfd5f800c, 0x00f00080}}, true,
         V{"B1 gpio0b0 -> gpio0_b0"}},
        {"another register", {{0xfd5f8010, 0xffff0000}}, true, V{}},
        {"a0 to what it holds, the board unread", {{0xfd5f8000, 0x000f0002}}, false, V{"A1 gpio0a0 -> UART1_TX_M0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(remuxed(c.writes, c.known), c.want);
    }
}

// The word 0x00ff0021 sets a0 to 1 and a1 to 2, so the question has two paragraphs joined by a
// line break. The first names a driver with its function and group, the second a GPIO owner that
// has neither.
TEST_F(ClaimedRemuxes, TheQuestionNamesPinDriverAndWhatFollows) {
    auto remuxes = claimed_remuxes(claims, chip.signals(), chip.iomux(), {{0xfd5f8000, 0x00ff0021}},
                                   [&](uint32_t a) -> std::optional<uint32_t> { return board.at(a); });
    WriteQuestion q = remux_question(remuxes);
    EXPECT_EQ(q.risk, WriteRisk::claimed_pin);
    EXPECT_EQ(q.text,
              "A1 (gpio0a0) is claimed by the kernel: fe650000.serial (function uart1, group uart1m0-xfer). "
              "Changing it to SPI0_CLK may stop the kernel working with it.\n"
              "A2 (gpio0a1) is claimed by the kernel: GPIO gpio0:1. "
              "Changing it to UART1_RX_M0 may stop the kernel working with it.");
    EXPECT_NE(q.text_cn.find("fe650000.serial"), std::string::npos);
    // Without claims there is nothing to report, even for a word that enables and sets all sixteen
    // low bits. No reader is supplied here.
    EXPECT_TRUE(claimed_remuxes(PinClaims{}, chip.signals(), chip.iomux(), {{0xfd5f8000, 0xffffffff}}, nullptr).empty());
}

}  // namespace
