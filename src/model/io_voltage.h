#pragma once
// The IO-voltage check: does the voltage each IO domain is set to suit the
// voltage its regulator really supplies? 1.8 V selected on a 3.3 V rail
// over-stresses the pins; 3.3 V selected on a 1.8 V rail gives marginal levels.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/io_domain.h"

namespace lumaro {

// Millivolts of a voltage text as the summary ("3300mV") or the Vsel grid
// ("1.8V", "3.3V", a fixed default such as "1.8V") writes it; none when the
// text holds no voltage.
std::optional<int> voltage_millivolts(std::string_view text);

// A supply suits a selected voltage within 10% of it either way.
bool voltage_fits(int selected_mv, int supply_mv);

// One IO domain whose supply and selected voltage are both known.
struct VoltageVerdict {
    std::string domain;
    std::string supply;          // the regulator feeding the domain
    std::string supply_voltage;  // as the summary shows it: "3300mV"
    std::string selected;        // as the Vsel grid shows it: "1.8V"
    bool fits = true;
    bool operator==(const VoltageVerdict&) const = default;
};

// A verdict for every domain in both lists with a voltage on both sides, in
// the supply list's order. A domain whose select fields match neither voltage
// has no verdict: there is nothing to compare.
std::vector<VoltageVerdict> check_io_voltages(const std::vector<SupplyRow>& supplies,
                                              const std::vector<VselRow>& selected);

// "vccio4: supply ldo5_vccio4_s0 is 3300mV but the domain is set to 1.8V",
// with the template's four "{}" filled in that order.
std::string voltage_mismatch_text(std::string_view format, const VoltageVerdict& verdict);
inline constexpr std::string_view kVoltageMismatchFormat = "{}: supply {} is {} but the domain is set to {}";

// The GPIOs of a domain (power_domain → name → gpio); empty when the chip
// names none.
std::vector<std::string> domain_gpios(const ChipValue& power_domain, const std::string& domain);

// The domain whose GPIOs include gpio; none when no domain lists it.
std::optional<std::string> gpio_domain(const ChipValue& power_domain, const std::string& gpio);

// What a voltage select reaches: "the whole vccio1 domain (16 GPIOs, gpio1a0
// to gpio1b7)"; in Chinese with cn. Empty when no domain lists the GPIO.
std::string vsel_reach_text(const ChipValue& power_domain, const std::string& gpio, bool cn = false);
// The same for a domain by its name.
std::string domain_reach_text(const ChipValue& power_domain, const std::string& domain, bool cn = false);

}  // namespace lumaro
