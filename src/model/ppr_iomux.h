#pragma once
// The chip's IOMUX registers, indexed once when a chip is opened, so that both
// debug pages find a register or field by name with a hash lookup and form
// their register writes the same way.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/json.h"
#include "model/ppr_table.h"

namespace lumaro {

// Register, field and mux value that select a signal on its pin.
struct MuxSelection {
    std::string reg;
    std::string field;
    uint32_t value = 0;
    bool operator==(const MuxSelection&) const = default;
};

// One 4-byte register write.
struct RegisterWrite {
    uint32_t address = 0;
    uint32_t word = 0;
    bool operator==(const RegisterWrite&) const = default;
};

// The value a board read gave for a register, by register name; nothing when
// the register was not read.
using RegisterValueOf = std::function<std::optional<uint32_t>(std::string_view reg)>;

struct IomuxField {
    std::string name;
    unsigned offset = 0;
    unsigned width = 0;
};

struct IomuxRegister {
    std::string name;
    uint32_t address = 0;
    std::vector<IomuxField> fields;  // in the order of the register's "fields"
};

class IomuxIndex {
public:
    IomuxIndex() = default;
    // The chip description's "iomux_register". It must outlive the index (the
    // companion-field rule reads it). Throws std::runtime_error when it is not
    // an object, or a register lacks an integer "address", a "fields" list of
    // names, or an [offset, width] pair within 32 bits for a listed field.
    explicit IomuxIndex(const Json& iomux_register);

    const std::vector<IomuxRegister>& registers() const { return _registers; }
    const IomuxRegister* find(std::string_view reg) const;
    const IomuxField* find_field(std::string_view reg, std::string_view field) const;

    // Selecting a function: its field with the mux value, then the companion
    // field with 8 when the companion exists. Empty when the register or the
    // field is unknown.
    std::vector<RegisterWrite> select_writes(const MuxSelection& selection) const;
    // Putting 0 into the field: the write-enable mask alone. The companion
    // field is left as it is.
    std::optional<RegisterWrite> clear_write(std::string_view reg, std::string_view field) const;
    // (register value >> offset) & (2^width - 1); nothing when the register or
    // field is unknown or the board read has no value for the register.
    std::optional<uint32_t> field_value(std::string_view reg, std::string_view field,
                                        const RegisterValueOf& value_of) const;

private:
    const Json* _json = nullptr;
    std::vector<IomuxRegister> _registers;
    TextMap<std::size_t> _by_name;
    // Register name + '\n' + field name -> field index within its register.
    TextMap<std::size_t> _field_index;
};

}  // namespace lumaro
