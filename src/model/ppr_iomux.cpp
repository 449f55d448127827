/*
 * Turns the "iomux_register" JSON into lookup tables, then answers name lookups, prefix searches
 * and register reads and writes from them. The constructor fills the tables once and no later
 * method changes them. They refer to each other by position: one register position indexes both
 * _registers and _field_by_name, and _sorted_fields holds pairs of register and field positions.
 * Fields that do not fit 32 bits are dropped while the tables are built, so the methods that shift
 * and mask do not check the range again. iomux_field_fault works on the raw JSON instead and
 * reports a bad range that the constructor would pass over silently.
 */
#include "model/ppr_iomux.h"

#include <algorithm>

#include <fmt/format.h>

#include "model/iomux_write.h"
#include "model/setting_record.h"

namespace lumaro {

namespace {

std::optional<uint64_t> unsigned_of(const ChipValue& v) {
    if (v.is_number_unsigned()) return v.get<uint64_t>();
    // The sign is tested before the cast, because a negative number would wrap to a huge unsigned
    // one.
    if (v.is_number_integer() && v.get<int64_t>() >= 0) return static_cast<uint64_t>(v.get<int64_t>());
    return std::nullopt;
}

// [offset, width] of a field that lies within a 32-bit register.
std::optional<IomuxField> field_of(const ChipValue& record, const std::string& name) {
    // The "fields" list holds only names; each definition is a sibling member of the same record.
    // With "fields": ["f"] and "f": [4, 3], field f has offset 4 and width 3.
    auto def = record.find(name);
    if (def == record.end() || !def->is_array() || def->size() != 2) return std::nullopt;
    auto offset = unsigned_of((*def)[0]);
    auto width = unsigned_of((*def)[1]);
    if (!offset || !width || !field_fits_register(*offset, *width)) return std::nullopt;
    // The fit check has bounded offset to 0-31 and width to 1-32, so the narrowing casts lose
    // nothing.
    return IomuxField{name, static_cast<unsigned>(*offset), static_cast<unsigned>(*width)};
}

}  // namespace

// The offset test comes first, so 32 - offset cannot wrap. Offset 28 leaves room for 4 bits: width
// 4 fits, width 5 does not. Offset 0 with width 32 fits, width 0 never does.
bool field_fits_register(uint64_t offset, uint64_t width) { return offset < 32 && width >= 1 && width <= 32 - offset; }

std::optional<std::string> iomux_field_fault(const ChipValue& iomux_register) {
    if (!iomux_register.is_object()) return std::nullopt;
    for (const auto& [name, record] : iomux_register.items()) {
        if (!record.is_object()) continue;
        auto fields = record.find("fields");
        if (fields == record.end() || !fields->is_array()) continue;
        for (const ChipValue& field_name : *fields) {
            if (!field_name.is_string()) continue;
            auto def = record.find(field_name.str());
            if (def == record.end() || !def->is_array() || def->size() != 2) continue;
            const ChipValue& offset = (*def)[0];
            const ChipValue& width = (*def)[1];
            // Only integer pairs can be a fault here; other malformed definitions are passed over,
            // and field_of later leaves them out.
            if (!offset.is_number_integer() || !width.is_number_integer()) continue;
            auto o = unsigned_of(offset), w = unsigned_of(width);
            // A negative offset or width gives nothing in o or w, so it falls through and is
            // reported too.
            if (o && w && field_fits_register(*o, *w)) continue;
            return fmt::format("iomux_register.{}.{}: [offset, width] {} does not lie within a 32-bit register",
                               std::string(name), std::string(field_name.str()), def->dump());
        }
    }
    return std::nullopt;
}

IomuxIndex::IomuxIndex(const ChipValue& iomux_register) : _json(&iomux_register) {
    if (!iomux_register.is_object()) return;
    _registers.reserve(iomux_register.size());
    _field_by_name.reserve(iomux_register.size());
    for (const auto& [name, record] : iomux_register.items()) {
        if (!record.is_object()) continue;
        IomuxRegister reg{name, std::nullopt, {}};
        // A negative, non-integer or larger than 32-bit address stays empty. field_value needs no
        // address, so such a register can still be decoded.
        if (auto address = record.find("address"); address != record.end())
            if (auto value = unsigned_of(*address); value && *value <= UINT32_MAX) reg.address = static_cast<uint32_t>(*value);

        TextMap<std::size_t> by_name;
        auto fields = record.find("fields");
        if (fields != record.end() && fields->is_array()) {
            for (const ChipValue& field_name : *fields) {
                if (!field_name.is_string()) continue;
                auto field = field_of(record, field_name.get<std::string>());
                // A name listed twice keeps its first position, so by_name and reg.fields stay in
                // step.
                if (!field || by_name.contains(field->name)) continue;
                by_name.emplace(field->name, reg.fields.size());
                reg.fields.push_back(std::move(*field));
            }
        }
        // The size before the push is the position the register is about to take, so the three
        // appends must stay together and in this order.
        _by_name.emplace(name, _registers.size());
        _registers.push_back(std::move(reg));
        _field_by_name.push_back(std::move(by_name));
    }
    for (std::size_t r = 0; r < _registers.size(); ++r)
        for (std::size_t f = 0; f < _registers[r].fields.size(); ++f)
            _sorted_fields.emplace_back(static_cast<uint32_t>(r), static_cast<uint32_t>(f));
    std::sort(_sorted_fields.begin(), _sorted_fields.end(), [this](const auto& a, const auto& b) {
        const std::string& x = _registers[a.first].fields[a.second].name;
        const std::string& y = _registers[b.first].fields[b.second].name;
        // Equal names in different registers fall back to position, which gives a fixed order
        // although std::sort is not stable.
        return x != y ? x < y : a < b;
    });
}

std::vector<IomuxIndex::FieldAt> IomuxIndex::first_fields_starting_with(std::string_view prefix) const {
    auto name_of = [this](const std::pair<uint32_t, uint32_t>& at) -> std::string_view {
        return _registers[at.first].fields[at.second].name;
    };
    // Every name that begins with the prefix sorts at or after it, together.
    auto it = std::lower_bound(_sorted_fields.begin(), _sorted_fields.end(), prefix,
                               [&](const auto& at, std::string_view p) { return name_of(at) < p; });
    std::vector<std::pair<uint32_t, uint32_t>> hits;
    for (; it != _sorted_fields.end() && name_of(*it).starts_with(prefix); ++it) hits.push_back(*it);
    // The hits come in name order; sorting the pairs puts them in register order, then "fields"
    // order. Hits (2,0), (0,3), (0,1) become (0,1), (0,3), (2,0), and the loop below keeps (0,1)
    // and (2,0).
    std::sort(hits.begin(), hits.end());
    std::vector<FieldAt> out;
    for (std::size_t i = 0; i < hits.size(); ++i) {
        if (i > 0 && hits[i].first == hits[i - 1].first) continue;  // a later field of the same register
        const IomuxRegister& reg = _registers[hits[i].first];
        out.push_back({&reg, &reg.fields[hits[i].second]});
    }
    return out;
}

// The pointer refers into _registers, so it must not be used after the index is destroyed or
// assigned to.
const IomuxRegister* IomuxIndex::find(std::string_view reg) const {
    auto it = _by_name.find(reg);
    return it == _by_name.end() ? nullptr : &_registers[it->second];
}

const IomuxField* IomuxIndex::find_field(std::string_view reg, std::string_view field) const {
    auto it = _by_name.find(reg);
    if (it == _by_name.end()) return nullptr;
    const auto& fields = _field_by_name[it->second];
    auto f = fields.find(field);
    return f == fields.end() ? nullptr : &_registers[it->second].fields[f->second];
}

std::vector<RegisterWrite> IomuxIndex::select_writes(const MuxSelection& selection) const {
    const IomuxRegister* reg = find(selection.reg);
    const IomuxField* field = find_field(selection.reg, selection.field);
    // A default-constructed index has a null _json but no registers either, so it returns here
    // before _json is dereferenced below.
    if (!reg || !reg->address || !field) return {};
    std::vector<RegisterWrite> writes{
        {*reg->address, mux_write_word(field->offset, field->width, selection.value), selection.reg}};
    // The shared rule decides whether there is a companion; it is asked only
    // when the companion's own entries are usable, so a broken one is skipped.
    const std::string companion_reg = companion_name(selection.reg);
    const IomuxRegister* creg = find(companion_reg);
    if (creg && creg->address && find_field(companion_reg, companion_name(selection.field)))
        if (auto companion = companion_field(*_json, selection.reg, selection.field))
            writes.push_back({companion->address, mux_write_word(companion->offset, companion->width, kCompanionValue),
                              companion->reg});
    return writes;
}

std::optional<RegisterWrite> IomuxIndex::clear_write(std::string_view reg, std::string_view field) const {
    const IomuxRegister* r = find(reg);
    const IomuxField* f = find_field(reg, field);
    if (!r || !r->address || !f) return std::nullopt;
    return RegisterWrite{*r->address, mux_write_word(f->offset, f->width, 0), r->name};
}

std::optional<uint32_t> IomuxIndex::field_value(std::string_view reg, std::string_view field,
                                                const RegisterValues& values) const {
    const IomuxRegister* r = find(reg);
    const IomuxField* f = find_field(reg, field);
    if (!r || !f) return std::nullopt;
    std::optional<uint32_t> word = values.get(r->name);
    if (!word) return std::nullopt;
    // For example, word 0x120 with offset 4 and width 4 gives 0x12 after the shift and 2 after the
    // mask.
    return (*word >> f->offset) & field_mask(f->width);
}

}  // namespace lumaro
