/*
 * Works out IO-domain supplies from the regulator tree and IO voltages from the chip description
 * plus register reads. The supply side flattens the tree, keeps the io-domains consumers and takes
 * each one's parent as its supply. The voltage side looks up a domain's select fields through its
 * first listed GPIO and compares register contents with each field's "on" value. Nothing is kept
 * between calls, and node pointers handed out point into the caller's tree, which must outlive
 * them.
 */
#include "model/io_domain.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

// The tree type belongs to the device layer. Only its inline members are used
// here, so the model library needs no link to the device library.
#include "model/ascii.h"
#include "model/io_voltage.h"
#include "model/regulator_tree.h"
#include "model/setting_record.h"

namespace lumaro {

namespace {

// Appends each child before descending into it, which gives the parent-first order that the supply
// rows and the search rely on. The pointers do not own their nodes.
void collect(const RegulatorNode& node, std::vector<const RegulatorNode*>& out) {
    for (const auto& child : node.children()) {
        out.push_back(child.get());
        collect(*child, out);
    }
}

// The first "<prefix><digit>" in the name, such as "vccio4"; empty when none.
std::string domain_in(const std::string& name, std::string_view prefix) {
    // A prefix without a digit after it does not end the search: in "vccio-vccio4" the match at 0
    // is followed by "-", so the loop goes on to 6 and returns "vccio4".
    for (size_t at = name.find(prefix); at != std::string::npos; at = name.find(prefix, at + 1)) {
        size_t digit = at + prefix.size();
        if (digit < name.size() && std::isdigit(static_cast<unsigned char>(name[digit])))
            return name.substr(at, prefix.size() + 1);
    }
    return {};
}

void add_first(std::vector<SupplyRow>& rows, SupplyRow row) {
    auto same = [&](const SupplyRow& r) { return r.domain == row.domain; };
    if (std::none_of(rows.begin(), rows.end(), same)) rows.push_back(std::move(row));
}

// A voltage-select field of a domain's GPIO and the field value that means
// "selected".
struct SelectField {
    FieldLocation where;
    uint32_t on = 0;

    // With offset 4, length 2 and on = 2, the word 0x20 shifts to 2, keeps 2 under the mask 3, and
    // counts as selected.
    bool selected(uint32_t word) const { return ((word >> where.offset) & field_mask(where.length)) == on; }
};

// None means the GPIO has no usable field in this table: either it is not listed or its address is
// 0, which is treated as no register. A malformed table or record throws instead, and callers
// handle that differently: the listing stops, while the shared-field search skips the table.
std::optional<SelectField> select_field(const ChipValue& table, const std::string& gpio) {
    if (!table.is_object()) throw std::invalid_argument("a voltage-select table is not an object");
    auto it = table.find(gpio);
    if (it == table.end()) return std::nullopt;
    SelectField field{field_location(*it), 0};
    if (field.where.address == 0) return std::nullopt;
    field.on = setting_field_value(*it, "on");
    return field;
}

std::vector<std::string> domain_names(const ChipValue& power_domain) {
    std::vector<std::string> names;
    for (const auto& [key, value] : power_domain.items()) {
        // Only list members whose key ends in "key" name domains; the other members are skipped
        // here and looked up later by name.
        if (!key.ends_with("key")) continue;
        if (!value.is_array()) throw std::invalid_argument("power_domain member " + key + " is not a list");
        for (const ChipValue& name : value) names.push_back(name.get<std::string>());
    }
    return names;
}

// The voltage the board selects for one domain; reads as the domain needs.
std::string domain_vsel(const ChipValue& domain, const ChipValue& gpio_op_data, const RegisterReader& read) {
    std::string fixed = domain.at("default").get<std::string>();
    // Without a "/" there is no choice to read back, so the text is returned with no register
    // access.
    if (fixed.find('/') == std::string::npos) return fixed;

    const ChipValue& gpios = domain.at("gpio");
    if (!gpios.is_array()) throw std::invalid_argument("a domain's gpio member is not a list");
    if (gpios.empty()) return {};
    const std::string gpio = gpios.front().get<std::string>();
    auto v18 = select_field(gpio_op_data.at("gpio_power_18v"), gpio);
    auto v33 = select_field(gpio_op_data.at("gpio_power_33v"), gpio);

    if (v18 && v33) {
        uint32_t word18 = read(v18->where.address);
        // Both words are fetched before either is tested, so a failed read of the 3.3V register
        // ends the listing even if the 1.8V field would have matched. When both fields match, 1.8V
        // wins.
        uint32_t word33 = v33->where.address == v18->where.address ? word18 : read(v33->where.address);
        if (v18->selected(word18)) return "1.8V";
        if (v33->selected(word33)) return "3.3V";
    } else if (v18) {
        if (v18->selected(read(v18->where.address))) return "1.8V";
    } else if (v33) {
        if (v33->selected(read(v33->where.address))) return "3.3V";
    }
    return {};
}

}  // namespace

std::vector<const RegulatorNode*> regulator_nodes(const RegulatorNode& root) {
    std::vector<const RegulatorNode*> nodes;
    collect(root, nodes);
    return nodes;
}

std::vector<SupplyRow> supply_rows(const RegulatorNode& root) {
    std::vector<SupplyRow> vccio, pmuio;
    for (const RegulatorNode* node : regulator_nodes(root)) {
        const std::string name = ascii_lower(node->name());
        if (name.find("io-domains") == std::string::npos) continue;

        // The parent is dereferenced unchecked, which relies on the node list leaving out the
        // root. A parent without a "voltage" entry still gives a row, with empty voltage text.
        const RegulatorNode* feed = node->parent();
        auto voltage = feed->data.find("voltage");
        SupplyRow row{{}, ascii_lower(feed->name()), voltage == feed->data.end() ? std::string() : voltage->second};
        // The name is tried as VCCIO first and as PMUIO only if that fails; a consumer with
        // neither gets no row.
        if (row.domain = domain_in(name, "vccio"); !row.domain.empty())
            add_first(vccio, std::move(row));
        else if (row.domain = domain_in(name, "pmuio"); !row.domain.empty())
            add_first(pmuio, std::move(row));
    }
    // Text order equals numeric order here because a domain name keeps just one digit after its
    // prefix.
    auto by_domain = [](const SupplyRow& a, const SupplyRow& b) { return a.domain < b.domain; };
    std::sort(vccio.begin(), vccio.end(), by_domain);
    std::sort(pmuio.begin(), pmuio.end(), by_domain);
    vccio.insert(vccio.end(), pmuio.begin(), pmuio.end());
    return vccio;
}

std::optional<UncheckedDomains> unchecked_io_domains(const RegulatorNode& root) {
    if (!supply_rows(root).empty()) return std::nullopt;
    // Reached only when no consumer yielded a domain, so the first io-domains node found is one
    // without a usable name. The comparison is lower-case, but the example keeps the node's own
    // spelling.
    for (const RegulatorNode* node : regulator_nodes(root))
        if (ascii_lower(node->name()).find("io-domains") != std::string::npos) return UncheckedDomains{node->name()};
    return UncheckedDomains{};
}

std::string unchecked_io_domains_text(const UncheckedDomains& unchecked, std::string_view unnamed_format,
                                      std::string_view none_text) {
    if (unchecked.example.empty()) return std::string(none_text);
    std::string text(unnamed_format);
    // Plain replacement of the first "{}" rather than real formatting, so other braces in a
    // translated template cannot cause a format error.
    if (size_t at = text.find("{}"); at != std::string::npos) text.replace(at, 2, unchecked.example);
    return text;
}

std::vector<size_t> search_matches(const std::vector<const RegulatorNode*>& nodes, std::string_view text) {
    const std::string wanted = ascii_lower(text);
    std::vector<size_t> matches;
    for (size_t i = 0; i < nodes.size(); ++i)
        if (ascii_lower(nodes[i]->name()).find(wanted) != std::string::npos) matches.push_back(i);
    return matches;
}

// The result is an index into `matches`, not a node position. With matches {2, 5, 9}, selected 5
// gives 2 (node 9), and selected 9 gives (2 + 1) % 3 = 0 (node 2).
size_t next_match(const std::vector<size_t>& matches, std::optional<size_t> selected) {
    if (selected) {
        auto at = std::find(matches.begin(), matches.end(), *selected);
        if (at != matches.end()) return (static_cast<size_t>(at - matches.begin()) + 1) % matches.size();
    }
    return 0;
}

bool has_vsel_data(const ChipValue* gpio_op_data) {
    // Checks presence only; whether each table is really an object is tested when a field is
    // looked up.
    return gpio_op_data && gpio_op_data->is_object() && gpio_op_data->contains("gpio_power_18v") &&
           gpio_op_data->contains("gpio_power_33v");
}

std::vector<std::string> vsel_domains(const ChipValue& power_domain, const ChipValue& gpio_op_data,
                                      const std::string& gpio) {
    std::vector<std::string> domains;
    const std::optional<std::string> own = gpio_domain(power_domain, gpio);
    if (!own) return domains;
    domains.push_back(*own);
    auto fields_of = [&](const std::string& g) {
        std::vector<FieldLocation> fields;
        for (const char* table : {"gpio_power_18v", "gpio_power_33v"}) {
            // The try sits inside the loop so that a bad record in one table does not lose the
            // GPIO's field from the other.
            try {
                auto t = gpio_op_data.find(table);
                if (t == gpio_op_data.end()) continue;
                if (auto f = select_field(*t, g)) fields.push_back(f->where);
            } catch (const std::exception&) {
                // A broken record selects nothing.
            }
        }
        return fields;
    };
    // The mask moved to its place in the register, for overlap tests: offset 4 with length 2
    // covers 0x30 and offset 5 with length 1 covers 0x20, so at the same address they share a bit.
    auto bits = [](const FieldLocation& f) { return field_mask(f.length) << f.offset; };
    const std::vector<FieldLocation> mine = fields_of(gpio);
    for (const auto& [name, entry] : power_domain.items()) {
        // Non-object members, such as the lists of domain names, are no domains; the GPIO's own
        // domain is already first in the result.
        if (!entry.is_object() || name == *own) continue;
        for (const std::string& other : domain_gpios(power_domain, std::string(name))) {
            const std::vector<FieldLocation> theirs = fields_of(other);
            const bool shares = std::any_of(mine.begin(), mine.end(), [&](const FieldLocation& a) {
                return std::any_of(theirs.begin(), theirs.end(), [&](const FieldLocation& b) {
                    return a.address == b.address && (bits(a) & bits(b)) != 0;
                });
            });
            if (shares) {
                domains.emplace_back(name);
                // One shared field is enough, and stopping here keeps a domain from being added
                // once per GPIO.
                break;
            }
        }
    }
    return domains;
}

VselListing list_vsel(const ChipValue& power_domain, const ChipValue& gpio_op_data, const RegisterReader& read) {
    VselListing listing;
    try {
        // The names are gathered in full before the first read, so a malformed name list gives an
        // error with no rows and no register access.
        for (const std::string& name : domain_names(power_domain)) {
            // The row goes in before its voltage is worked out, so a failure leaves the domain
            // that caused it visible as the last row. Rows finished earlier are kept.
            listing.rows.push_back({name, {}});
            listing.rows.back().vsel = domain_vsel(power_domain.at(name), gpio_op_data, read);
        }
    } catch (const std::exception& e) {
        listing.error = e.what();
    }
    return listing;
}

}  // namespace lumaro
