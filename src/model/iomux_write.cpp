/*
 * Composes the register word that changes a single mux field, and looks up the companion field
 * that goes with a register and field name. companion_field checks the shape and range of the JSON
 * before converting it, so the offset and width it returns pass the limits in mux_write_word.
 */
#include "model/iomux_write.h"

#include <algorithm>

#include "model/setting_record.h"

namespace lumaro {

// Offset 4, width 4, value 2: the mask is 0xF << 20 and the contents 2 << 4, giving 0x00F00020.
// Value bits beyond the width are cut off.
uint32_t mux_write_word(unsigned offset, unsigned width, uint32_t value) {
    // Callers pass fields that fit a register; anything else must not shift
    // past the word.
    if (offset >= 32 || width > 32) return 0;
    // The shift can reach 47, which is undefined on a 32-bit type; in 64 bits the excess is simply
    // dropped by the final cast.
    uint64_t mask = static_cast<uint64_t>(field_mask(width)) << (16 + offset);
    uint64_t contents = static_cast<uint64_t>(value & field_mask(width)) << offset;
    return static_cast<uint32_t>(mask | contents);
}

std::string companion_name(std::string_view name) { return std::string(name) + "2"; }

std::optional<CompanionField> companion_field(const ChipValue& iomux_register, const std::string& reg_name,
                                              const std::string& field_name) {
    if (reg_name.empty() || reg_name.back() == '2') return std::nullopt;
    CompanionField c;
    c.reg = companion_name(reg_name);
    c.field = companion_name(field_name);
    auto reg_it = iomux_register.find(c.reg);
    if (reg_it == iomux_register.end() || !reg_it->is_object()) return std::nullopt;
    const ChipValue& reg = *reg_it;
    auto fields = reg.find("fields");
    if (fields == reg.end() || !fields->is_array()) return std::nullopt;
    if (std::find(fields->begin(), fields->end(), std::string_view(c.field)) == fields->end()) return std::nullopt;
    // The field's own entry is a pair, [offset, width].
    auto def = reg.find(c.field);
    auto addr = reg.find("address");
    if (def == reg.end() || !def->is_array() || def->size() != 2 || addr == reg.end()) return std::nullopt;
    // Numbers beyond 32 bits would be cut short by the conversion: such a
    // companion is no companion.
    const ChipValue& offset = (*def)[0];
    const ChipValue& width = (*def)[1];
    // JSON integers may be stored signed or unsigned, so both are handled; floats and texts fail.
    auto at_most = [](const ChipValue& v, uint64_t most) {
        return v.is_number_unsigned() ? v.get<uint64_t>() <= most
                                      : v.is_number_integer() && v.get<int64_t>() >= 0 &&
                                            static_cast<uint64_t>(v.get<int64_t>()) <= most;
    };
    if (!at_most(*addr, UINT32_MAX) || !at_most(offset, 31) || !at_most(width, 32)) return std::nullopt;
    c.address = addr->get<uint32_t>();
    c.offset = offset.get<unsigned>();
    c.width = width.get<unsigned>();
    return c;
}

}  // namespace lumaro
