#pragma once
// Writing an IOMUX field: the register's high half is a write-enable mask, so
// one write changes only the field it names.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/chip_doc.h"

namespace lumaro {

// ((2^width - 1) << (16 + offset)) | (value << offset).
uint32_t mux_write_word(unsigned offset, unsigned width, uint32_t value);

// The name of a register's or field's companion: the name with "2" added.
std::string companion_name(std::string_view name);

struct CompanionField {
    std::string reg;     // the companion register's name
    std::string field;   // the companion field's name
    uint32_t address = 0;
    unsigned offset = 0;
    unsigned width = 0;
};

// Selecting a function also puts 8 into the companion field, when there is one:
// the register's name does not end in "2", register+"2" exists and lists
// field+"2".
constexpr uint32_t kCompanionValue = 8;
std::optional<CompanionField> companion_field(const ChipValue& iomux_register, const std::string& reg_name,
                                              const std::string& field_name);

}  // namespace lumaro
