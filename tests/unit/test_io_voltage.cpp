// The IO-voltage check: the voltage texts of both grids, the 10% band, and
// which domains get a verdict.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "model/io_voltage.h"
#include "support/chip_json.h"

using namespace lumaro;

namespace {

// Compares the IO-voltage functions with tables of inputs and expected results. Voltage texts
// become millivolts, a tolerance test compares two such numbers, and check_io_voltages joins
// supply rows with selected voltages by domain name into verdicts. A verdict then supplies the
// four texts of the mismatch message. The GPIO lookup is tested apart, on a small chip document.
struct TextCase {
    const char* text;
    std::optional<int> mv;
};

// The whole text must be one number and its unit, in either case and with blanks allowed around
// it. A bare "3300" has no unit and "1.8mV" has a fraction of a millivolt, so both give nothing,
// as does the pair "1.8V/3.3V".
TEST(IoVoltage, VoltageTextsOfBothGrids) {
    const TextCase cases[] = {
        {"3300mV", 3300}, {"1800mV", 1800}, {" 900mV ", 900}, {"3300MV", 3300}, {"1.8V", 1800},
        {"3.3V", 3300},   {"3.3v", 3300},   {"3V", 3000},     {"2.50V", 2500},  {"1.125V", 1125},
        {"", std::nullopt}, {"V", std::nullopt}, {"1.8V/3.3V", std::nullopt}, {"3300", std::nullopt},
        {"1.8mV", std::nullopt}, {"auto", std::nullopt}, {"3300mA", std::nullopt},
    };
    for (const TextCase& c : cases) EXPECT_EQ(voltage_millivolts(c.text), c.mv) << "'" << c.text << "'";
}

struct BandCase {
    int selected, supply;
    bool fits;
};

TEST(IoVoltage, SupplyWithinTenPercentOfTheSelection) {
    // The band is a tenth of the selection and includes both ends. For 1800 it is 180, so 1620 and
    // 1980 fit while 1619 and 1981 do not. Zero on both sides is equal, yet must not fit.
    const BandCase cases[] = {
        {1800, 1800, true},  {1800, 1980, true},  {1800, 1620, true},  {1800, 1981, false}, {1800, 1619, false},
        {1800, 3300, false}, {3300, 1800, false}, {3300, 3000, true},  {3300, 3630, true},  {3300, 2969, false},
        {3300, 0, false},    {0, 0, false},
    };
    for (const BandCase& c : cases)
        EXPECT_EQ(voltage_fits(c.selected, c.supply), c.fits) << c.selected << " on " << c.supply;
}

TEST(IoVoltage, VerdictsForDomainsKnownOnBothSides) {
    const std::vector<SupplyRow> supplies = {
        {"vccio1", "ldo3_vccio1_s0", "3300mV"},  // 3.3 V on 3.3 V
        {"vccio3", "vcc_3v3_s0", "3300mV"},      // 1.8 V on 3.3 V
        {"vccio4", "ldo5_vccio4_s0", "1800mV"},  // 3.3 V on 1.8 V
        {"vccio5", "vcc_1v8_s0", "1800mV"},      // fixed 1.8 V default, fits
        {"vccio6", "vcc_1v8_s0", "1800mV"},      // select fields match neither
        {"vccio7", "vcc_x", "?"},                // a voltage the summary does not give
        {"pmuio2", "vcc_3v3_s0", "3300mV"},      // not in the Vsel grid
    };
    // vccio2 has a selection but no supply row, the reverse of pmuio2, so neither may get a
    // verdict.
    const std::vector<VselRow> selected = {
        {"vccio1", "3.3V"}, {"vccio2", "1.8V"}, {"vccio3", "1.8V"}, {"vccio4", "3.3V"},
        {"vccio5", "1.8V"}, {"vccio6", ""},     {"vccio7", "1.8V"},
    };
    // A mismatch stays in the result with false, while a domain with an unknown voltage on either
    // side is left out. The verdict keeps both voltage texts as they were given.
    const std::vector<VoltageVerdict> expected = {
        {"vccio1", "ldo3_vccio1_s0", "3300mV", "3.3V", true},
        {"vccio3", "vcc_3v3_s0", "3300mV", "1.8V", false},
        {"vccio4", "ldo5_vccio4_s0", "1800mV", "3.3V", false},
        {"vccio5", "vcc_1v8_s0", "1800mV", "1.8V", true},
    };
    EXPECT_EQ(check_io_voltages(supplies, selected), expected);
    EXPECT_TRUE(check_io_voltages({}, selected).empty());
    EXPECT_TRUE(check_io_voltages(supplies, {}).empty());
}

TEST(IoVoltage, MismatchTextFillsTheTemplateInOrder) {
    const VoltageVerdict v{"vccio4", "ldo5_vccio4_s0", "3300mV", "1.8V", false};
    EXPECT_EQ(voltage_mismatch_text(kVoltageMismatchFormat, v),
              "vccio4: supply ldo5_vccio4_s0 is 3300mV but the domain is set to 1.8V");
    // A verdict has four texts to give, so the fifth placeholder stays in the output as it is.
    EXPECT_EQ(voltage_mismatch_text("{}/{}/{}/{}/{}", v), "vccio4/ldo5_vccio4_s0/3300mV/1.8V/{}");
}

TEST(IoVoltage, GpiosOfADomain) {
    const ChipDoc power_domain = chip_text(R"({"vccio_key": ["vccio1", "vccio2"],
        "vccio1": {"gpio": ["gpio1a0", "gpio1a1"], "default": "1.8V/3.3V"},
        "vccio2": {"default": "1.8V"}, "vccio3": "broken"})");
    const ChipValue& domains = power_domain.root();
    // Only vccio1 has a list. A domain without "gpio", one that is a string and one that is absent
    // each give an empty list instead of an error.
    EXPECT_EQ(domain_gpios(domains, "vccio1"), (std::vector<std::string>{"gpio1a0", "gpio1a1"}));
    EXPECT_TRUE(domain_gpios(domains, "vccio2").empty());
    EXPECT_TRUE(domain_gpios(domains, "vccio3").empty());
    EXPECT_TRUE(domain_gpios(domains, "vccio9").empty());
}

}  // namespace
