#pragma once
// The chip's IOMUX registers, indexed once when a chip is opened, so that both
// debug pages find a register or field by name with a hash lookup and form
// their register writes the same way.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/chip_doc.h"
#include "model/ppr_table.h"
#include "model/register_values.h"

namespace lumaro {

// Register, field and mux value that select a signal on its pin.
struct MuxSelection {
    std::string reg;
    std::string field;
    uint32_t value = 0;
    bool operator==(const MuxSelection&) const = default;
};

// One 4-byte register write, with the name of the register it goes to (the
// companion's own name for a companion write), for the warnings and the
// journal. Two writes are the same when they put the same word at the same
// address.
struct RegisterWrite {
    RegisterWrite() = default;
    RegisterWrite(uint32_t address_, uint32_t word_, std::string reg_ = {})
        : address(address_), word(word_), reg(std::move(reg_)) {}

    uint32_t address = 0;
    uint32_t word = 0;
    std::string reg;
    bool operator==(const RegisterWrite& other) const { return address == other.address && word == other.word; }
};

struct IomuxField {
    std::string name;
    unsigned offset = 0;
    unsigned width = 0;
};

// Whether [offset, width] lies within a 32-bit register: each checked on its
// own, so that no sum can wrap around.
bool field_fits_register(uint64_t offset, uint64_t width);

// The first listed field whose [offset, width] are integers but do not lie
// within a 32-bit register, as "<JSON path>: <what is wrong>"; none when
// every such field fits. Opening a chip refuses such a description: a write
// through that field would put a garbage word into the board.
std::optional<std::string> iomux_field_fault(const ChipValue& iomux_register);

struct IomuxRegister {
    std::string name;
    std::optional<uint32_t> address;  // nothing when the record has no 32-bit integer address
    std::vector<IomuxField> fields;   // in the order of the register's "fields"
};

class IomuxIndex {
public:
    IomuxIndex() = default;
    // The chip description's "iomux_register"; it must outlive the index (the
    // companion-field rule reads it). A broken entry must not keep the chip
    // from opening: the commands that need it find nothing and do nothing.
    // So registers that are not objects, and listed fields without an
    // [offset, width] pair within 32 bits, are left out; a register without an
    // address keeps its fields but cannot be written.
    explicit IomuxIndex(const ChipValue& iomux_register);

    const std::vector<IomuxRegister>& registers() const { return _registers; }
    const IomuxRegister* find(std::string_view reg) const;
    const IomuxField* find_field(std::string_view reg, std::string_view field) const;

    // Selecting a function: its field with the mux value, then the companion
    // field with 8 when the companion exists. Empty when the register, its
    // address or the field is unknown.
    std::vector<RegisterWrite> select_writes(const MuxSelection& selection) const;
    // Putting 0 into the field: the write-enable mask alone. The companion
    // field is left as it is.
    std::optional<RegisterWrite> clear_write(std::string_view reg, std::string_view field) const;
    // (register value >> offset) & (2^width - 1); nothing when the register or
    // field is unknown or the board read has no value for the register.
    std::optional<uint32_t> field_value(std::string_view reg, std::string_view field,
                                        const RegisterValues& values) const;

    // Register and field, in register order: of each register, the first field
    // (in its "fields" order) whose name begins with the prefix. A board read
    // asks this once per pin, so it is answered from the field names kept
    // sorted rather than by walking every register.
    struct FieldAt {
        const IomuxRegister* reg = nullptr;
        const IomuxField* field = nullptr;
    };
    std::vector<FieldAt> first_fields_starting_with(std::string_view prefix) const;

private:
    const ChipValue* _json = nullptr;
    std::vector<IomuxRegister> _registers;
    TextMap<std::size_t> _by_name;
    std::vector<TextMap<std::size_t>> _field_by_name;  // per register
    // (register, field) positions of every field, sorted by field name.
    std::vector<std::pair<uint32_t, uint32_t>> _sorted_fields;
};

}  // namespace lumaro
