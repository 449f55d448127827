/*
 * Turns voltage texts into integer millivolts, compares supplies with selected voltages, and words
 * the results for the user. check_io_voltages joins the two lists by domain name, has
 * voltage_millivolts parse both texts and lets voltage_fits judge the pair. On the GPIO side,
 * domain_gpios reads a domain's "gpio" list; gpio_domain searches through it, and the reach texts
 * build on both. A domain that is missing or has another shape gives an empty list, not an error.
 */
#include "model/io_voltage.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include <fmt/format.h>

#include "model/ascii.h"

namespace lumaro {

std::optional<int> voltage_millivolts(std::string_view text) {
    const std::string t = ascii_lower(text);
    size_t at = 0;
    while (at < t.size() && t[at] == ' ') ++at;
    size_t digits = at;
    int whole = 0, fraction = 0, scale = 1;
    // At most six digits are taken, so whole * 1000 below stays within int. A seventh digit is
    // left in front of the unit, which then matches nothing, and the text is rejected.
    while (digits < t.size() && std::isdigit(static_cast<unsigned char>(t[digits])) && digits - at < 6)
        whole = whole * 10 + (t[digits++] - '0');
    if (digits == at) return std::nullopt;
    if (digits < t.size() && t[digits] == '.') {
        ++digits;
        // Stops after three decimals, the resolution of a millivolt. "1.8000V" leaves "0v" as its
        // unit and gives no value.
        while (digits < t.size() && std::isdigit(static_cast<unsigned char>(t[digits])) && scale < 1000) {
            fraction = fraction * 10 + (t[digits++] - '0');
            scale *= 10;
        }
    }
    std::string_view unit = std::string_view(t).substr(digits);
    while (!unit.empty() && unit.front() == ' ') unit.remove_prefix(1);
    while (!unit.empty() && unit.back() == ' ') unit.remove_suffix(1);
    // scale is still 1 only when no decimals were read, so "3300mV" passes and "1.5mV" does not.
    if (unit == "mv" && scale == 1) return whole;
    // "1.8V" arrives as whole 1, fraction 8, scale 10: 1000 + 8 * 1000 / 10 = 1800. Multiplying
    // before dividing keeps the decimals in integer arithmetic.
    if (unit == "v") return whole * 1000 + fraction * 1000 / scale;
    return std::nullopt;
}

// The band is measured from the selected voltage, not the supply. With 1800 selected, 1980 still
// fits (10 * 180 = 1800) and 1981 does not (1810). A selected voltage of zero or less fits
// nothing.
bool voltage_fits(int selected_mv, int supply_mv) {
    // Whole millivolts: 10 * |difference| <= selected is the 10% band.
    return selected_mv > 0 && 10 * std::abs(supply_mv - selected_mv) <= selected_mv;
}

std::vector<VoltageVerdict> check_io_voltages(const std::vector<SupplyRow>& supplies,
                                              const std::vector<VselRow>& selected) {
    std::vector<VoltageVerdict> verdicts;
    for (const SupplyRow& supply : supplies) {
        // If a domain has several rows here, the first one counts.
        auto vsel = std::find_if(selected.begin(), selected.end(),
                                 [&](const VselRow& row) { return row.domain == supply.domain; });
        if (vsel == selected.end()) continue;
        auto supply_mv = voltage_millivolts(supply.voltage);
        auto selected_mv = voltage_millivolts(vsel->vsel);
        if (!supply_mv || !selected_mv) continue;
        verdicts.push_back(
            {supply.domain, supply.supply, supply.voltage, vsel->vsel, voltage_fits(*selected_mv, *supply_mv)});
    }
    return verdicts;
}

std::string voltage_mismatch_text(std::string_view format, const VoltageVerdict& verdict) {
    return fill_in_order(format, {verdict.domain, verdict.supply, verdict.supply_voltage, verdict.selected});
}

std::vector<std::string> domain_gpios(const ChipValue& power_domain, const std::string& domain) {
    std::vector<std::string> gpios;
    auto entry = power_domain.find(domain);
    if (entry == power_domain.end() || !entry->is_object()) return gpios;
    auto list = entry->find("gpio");
    if (list == entry->end() || !list->is_array()) return gpios;
    for (const ChipValue& name : *list)
        if (name.is_string()) gpios.push_back(name.get<std::string>());
    return gpios;
}

// Walks the domains in the document's order, so a GPIO listed by two of them belongs to the first.
std::optional<std::string> gpio_domain(const ChipValue& power_domain, const std::string& gpio) {
    for (const auto& [name, entry] : power_domain.items()) {
        if (!entry.is_object()) continue;
        const std::vector<std::string> gpios = domain_gpios(power_domain, std::string(name));
        if (std::find(gpios.begin(), gpios.end(), gpio) != gpios.end()) return std::string(name);
    }
    return std::nullopt;
}

std::string vsel_reach_text(const ChipValue& power_domain, const std::string& gpio, bool cn) {
    const std::optional<std::string> domain = gpio_domain(power_domain, gpio);
    return domain ? domain_reach_text(power_domain, *domain, cn) : std::string();
}

std::string domain_reach_text(const ChipValue& power_domain, const std::string& domain, bool cn) {
    const std::vector<std::string> gpios = domain_gpios(power_domain, domain);
    // Has to come before the texts below: front() and back() are undefined on an empty list. Those
    // two are the first and last names as listed; nothing is sorted here.
    if (gpios.empty()) return cn ? fmt::format("整个 {} 电源域", domain) : fmt::format("the whole {} domain", domain);
    if (cn) return fmt::format("整个 {} 电源域({} 个 GPIO,{} 至 {})", domain, gpios.size(), gpios.front(), gpios.back());
    return fmt::format("the whole {} domain ({} GPIOs, {} to {})", domain, gpios.size(), gpios.front(), gpios.back());
}

}  // namespace lumaro
