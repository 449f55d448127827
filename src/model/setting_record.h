#pragma once
// Setting records of the per-GPIO tables: "address", "offset", "length" first,
// then one member per named setting whose value is the whole register word
// (write-enable mask included) as hexadecimal text. A field split over several
// registers is an array of such records, the first giving the lowest bits.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/chip_doc.h"

namespace lumaro {

struct FieldLocation {
    uint32_t address = 0;
    unsigned offset = 0;
    unsigned length = 0;
};

// address (base 16), offset and length of one record. Throws on a bad record
// (std::invalid_argument or nlohmann::json exceptions).
FieldLocation field_location(const ChipValue& record);

// The bits the field covers, right-aligned: 2^length - 1.
uint32_t field_mask(unsigned length);

// Setting names in document order: every member after the first three. For the
// array form, the names of the first record. No names for short records.
std::vector<std::string> setting_names(const ChipValue& record_or_array);

// (word >> offset) & (2^length - 1) for one record.
uint32_t field_value(const ChipValue& record, uint32_t word);

// The field value the named setting stands for; for the array form the parts
// joined, first record lowest. Throws when a record lacks the setting.
uint32_t setting_field_value(const ChipValue& record_or_array, const std::string& setting);

// The field value read back from the board: words[i] is the register word of
// records[i] (or of the single record when not an array).
uint32_t joined_field_value(const ChipValue& record_or_array, const std::vector<uint32_t>& words);

// Why a record's address text is no address, or a setting's text no
// register word ("0x" and hexadecimal digits, 32 bits), in the words the chip
// checker reports; none when it is one. Both texts end up in `io` commands.
std::optional<std::string> record_address_problem(std::string_view text);
std::optional<std::string> record_value_problem(std::string_view text);

// The records of either form, in order.
std::vector<const ChipValue*> setting_records(const ChipValue& record_or_array);

}  // namespace lumaro
