#pragma once
// The IO domain page's rules, free of any window: which regulator feeds each
// IO power domain, which IO voltage the board selects for each domain, and
// the order in which the page's search steps through the regulator tree.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/chip_doc.h"

namespace lumaro {

class RegulatorNode;

// One row of the supply grid.
struct SupplyRow {
    std::string domain;   // "vccio4", "pmuio2"
    std::string supply;   // the regulator feeding the domain, lower case
    std::string voltage;  // that regulator's voltage as the summary shows it
    bool operator==(const SupplyRow&) const = default;
};

// Every node below the root, a node before its children, children in order.
// The root only carries the column titles and is left out.
std::vector<const RegulatorNode*> regulator_nodes(const RegulatorNode& root);

// The supply grid from the io-domains consumers of the tree: the VCCIO
// domains sorted by name, then the PMUIO domains sorted by name. Of two
// consumers of one domain the first in tree order wins.
std::vector<SupplyRow> supply_rows(const RegulatorNode& root);

// Why the tree gives no supply rows, so that no IO voltage can be checked:
// consumers that carry no domain name (kernels before about 5.1 print
// "fe000000.syscon:io-domains" for every domain), or no IO-domain consumer
// at all. None when it gives rows.
struct UncheckedDomains {
    std::string example;  // an IO-domain consumer as the kernel names it; empty when there is none
    bool operator==(const UncheckedDomains&) const = default;
};
std::optional<UncheckedDomains> unchecked_io_domains(const RegulatorNode& root);

// "IO voltages not checked: ..." in the language of the two templates:
// unnamed (with "{}" for the consumer's name) or absent.
inline constexpr std::string_view kUnnamedDomainsFormat =
    "IO voltages not checked: the kernel names its IO-domain consumers without their domain ({}), so no supply can "
    "be matched to a domain";
inline constexpr std::string_view kNoDomainsText =
    "IO voltages not checked: the regulator summary lists no IO-domain consumer";
std::string unchecked_io_domains_text(const UncheckedDomains& unchecked, std::string_view unnamed_format,
                                      std::string_view none_text);

// Positions in `nodes` of those whose lower-case name contains the
// lower-case text; an empty text matches every node.
std::vector<size_t> search_matches(const std::vector<const RegulatorNode*>& nodes, std::string_view text);

// Which of the matches the search selects next: the one after the selected
// node, wrapping round, or the first when the selection is no match.
// `matches` must not be empty.
size_t next_match(const std::vector<size_t>& matches, std::optional<size_t> selected);

// Both voltage-select tables present in gpio_op_data.
bool has_vsel_data(const ChipValue* gpio_op_data);

// One row of the Vsel grid: the domain and its voltage ("1.8V", "3.3V", a
// fixed voltage text, or empty when the board's fields match neither).
struct VselRow {
    std::string domain;
    std::string vsel;
    bool operator==(const VselRow&) const = default;
};

struct VselListing {
    std::vector<VselRow> rows;
    // Set when a read or the chip data failed: the listing stopped there, and
    // the last row's voltage is empty.
    std::optional<std::string> error;
};

// The domains whose voltage select a Vsel write of gpio changes: the domain
// that lists gpio, then every other domain with a GPIO whose select field
// shares bits with one of gpio's (domains wired to one field). Empty when
// no domain lists gpio. Records that cannot be read share nothing.
std::vector<std::string> vsel_domains(const ChipValue& power_domain, const ChipValue& gpio_op_data,
                                      const std::string& gpio);

// Reads a 32-bit register; throws on failure.
using RegisterReader = std::function<uint32_t(uint32_t address)>;

// The Vsel grid: the domains named by every member of power_domain whose name
// ends in "key", in stored order. A selectable domain ("/" in its default)
// reads its select fields through `read`; both fields at one address are read
// once. Never throws: failures end the listing with `error` set.
VselListing list_vsel(const ChipValue& power_domain, const ChipValue& gpio_op_data, const RegisterReader& read);

}  // namespace lumaro
