/*
 * Locates fields described by setting records and extracts their values from 32-bit register
 * words. The value functions pass each record through field_location, which rejects bad ranges
 * before any shift is made. setting_field_value and joined_field_value share join_parts and differ
 * only in where a word comes from: the record's own text or the caller's list.
 */
#include "model/setting_record.h"

#include <stdexcept>

#include <fmt/format.h>

#include "model/ascii.h"
#include "model/hex.h"

namespace lumaro {

FieldLocation field_location(const ChipValue& record) {
    FieldLocation loc;
    loc.address = parse_hex(record.at("address").get<std::string>());
    // Read at full width first: a conversion to unsigned would cut a number
    // beyond 32 bits down to one that looks fine.
    const ChipValue& offset = record.at("offset");
    const ChipValue& length = record.at("length");
    // Offset must be 0 to 31 and length 0 to 32. An offset of 32 would make the later right shift
    // of a 32-bit word undefined.
    if (!offset.is_number_integer() || !length.is_number_integer() || offset.get<int64_t>() < 0 ||
        length.get<int64_t>() < 0 || offset.get<uint64_t>() > 31 || length.get<uint64_t>() > 32)
        throw std::invalid_argument("field offset or length out of range");
    loc.offset = offset.get<unsigned>();
    loc.length = length.get<unsigned>();
    return loc;
}

namespace {

// Turns the std::invalid_argument that parse_hex throws for bad text into false; any other
// exception passes through.
bool is_hex(std::string_view text) {
    try {
        parse_hex(text);
        return true;
    } catch (const std::invalid_argument&) {
        return false;
    }
}

}  // namespace

std::optional<std::string> record_address_problem(std::string_view text) {
    if (is_hex(text)) return std::nullopt;
    return fmt::format("\"{}\" is not 32-bit hexadecimal text", escape_controls(text));
}

std::optional<std::string> record_value_problem(std::string_view text) {
    // The size test makes a bare "0x" fail. The address check has no prefix test of its own and
    // leaves the text to parse_hex.
    const bool prefixed = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (prefixed && is_hex(text)) return std::nullopt;
    return fmt::format("\"{}\" is not a 32-bit register value in hexadecimal with the 0x prefix",
                       escape_controls(text));
}

uint32_t field_mask(unsigned length) {
    // Shifting a 32-bit one by 32 is undefined, so full width is a case of its own. Length 4 gives
    // 0x10 - 1 = 0xF, and length 0 gives 0.
    return length >= 32 ? 0xFFFFFFFFu : ((1u << length) - 1u);
}

// The pointers refer into the argument, which must outlive the result. An empty array gives an
// empty list.
std::vector<const ChipValue*> setting_records(const ChipValue& record_or_array) {
    std::vector<const ChipValue*> out;
    if (record_or_array.is_array()) {
        for (const auto& r : record_or_array) out.push_back(&r);
    } else {
        out.push_back(&record_or_array);
    }
    return out;
}

std::vector<std::string> setting_names(const ChipValue& record_or_array) {
    const ChipValue* rec = &record_or_array;
    if (record_or_array.is_array()) {
        if (record_or_array.empty()) return {};
        rec = &record_or_array.front();
    }
    std::vector<std::string> names;
    if (!rec->is_object()) return names;
    size_t i = 0;
    for (const auto& item : rec->items()) {
        // The first three members are skipped by position, not by name, so a setting placed among
        // them would be missed.
        if (i++ >= 3) names.push_back(item.key());
    }
    return names;
}

uint32_t field_value(const ChipValue& record, uint32_t word) {
    auto loc = field_location(record);
    // With offset 4 and length 3, the word 0x50 shifts to 5 and the mask 7 keeps 5.
    return (word >> loc.offset) & field_mask(loc.length);
}

namespace {

// Joins the parts of the array form: each part shifted past the lengths before it.
template <typename PartOf>
uint32_t join_parts(const ChipValue& record_or_array, PartOf part_of) {
    uint32_t value = 0;
    unsigned shift = 0;
    size_t index = 0;
    for (const ChipValue* rec : setting_records(record_or_array)) {
        auto loc = field_location(*rec);
        uint32_t part = part_of(*rec, index++, loc);
        // Parts 1 and 5 of lengths 2 and 3 give 1 | (5 << 2) = 21. Once the lengths before a part
        // reach 32, it has no room in the result, and shifting by that much would be undefined.
        if (shift < 32) value |= part << shift;
        shift += loc.length;
    }
    return value;
}

}  // namespace

uint32_t setting_field_value(const ChipValue& record_or_array, const std::string& setting) {
    return join_parts(record_or_array, [&](const ChipValue& rec, size_t, const FieldLocation& loc) {
        uint32_t word = parse_hex(rec.at(setting).get<std::string>());
        return (word >> loc.offset) & field_mask(loc.length);
    });
}

uint32_t joined_field_value(const ChipValue& record_or_array, const std::vector<uint32_t>& words) {
    return join_parts(record_or_array, [&](const ChipValue&, size_t i, const FieldLocation& loc) {
        // Too few words throw instead of reading past the end; surplus words are ignored.
        if (i >= words.size()) throw std::invalid_argument("missing register word for a setting record");
        return (words[i] >> loc.offset) & field_mask(loc.length);
    });
}

}  // namespace lumaro
