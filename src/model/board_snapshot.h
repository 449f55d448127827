#pragma once
// A board snapshot: the chip, every IOMUX register's value and every pin's
// selected function, saved after a board read and compared with a later one
// to see what changed on the bench (or behind the program's back).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/json_fwd.h"
#include "model/register_values.h"

namespace lumaro {

class IomuxIndex;
class PinPanelDS;

// A pin and the function its mux field selects on the board (none: no
// function of the pin's matches the field).
struct PinFunction {
    std::string pin;
    std::string gpio;
    std::optional<std::string> function;
    bool operator==(const PinFunction&) const = default;
};

// Each pin's function from the register values, decided as the Pin page
// decides its routes after a board read (the table's routes follow the read).
std::vector<PinFunction> pin_functions(PinPanelDS& pins, const IomuxIndex& iomux, const RegisterValues& values);

struct SnapshotRegister {
    std::string name;
    uint32_t address = 0;
    uint32_t value = 0;
    bool operator==(const SnapshotRegister&) const = default;
};

struct BoardSnapshot {
    std::string chip;
    std::vector<SnapshotRegister> registers;  // in the read's order
    std::vector<PinFunction> pins;
};

// The registers of a read with their addresses from the index (0 for a
// register the index has no address for).
std::vector<SnapshotRegister> snapshot_registers(const RegisterValues& values, const IomuxIndex& iomux);

// {"chip": C, "registers": [{"name", "address", "value"}...], "pins": [{"pin", "gpio", "function"}...]}
Json snapshot_json(const BoardSnapshot& snapshot);
// Throws std::invalid_argument naming what is wrong with the document.
BoardSnapshot snapshot_from_json(const Json& doc);
// The same from a file's text; text that is not JSON (or nests absurdly deep)
// is refused the same way.
BoardSnapshot snapshot_from_text(std::string_view text);

struct RegisterChange {
    std::string name;
    uint32_t address = 0;
    uint32_t saved = 0;
    uint32_t board = 0;
    bool operator==(const RegisterChange&) const = default;
};

struct PinChange {
    std::string pin;
    std::string gpio;
    std::optional<std::string> saved;
    std::optional<std::string> board;
    bool operator==(const PinChange&) const = default;
};

struct SnapshotDiff {
    std::vector<RegisterChange> registers;
    std::vector<PinChange> pins;
    bool empty() const { return registers.empty() && pins.empty(); }
};

// What differs from the saved snapshot on the board now, in the board's
// order. A register or pin only one side has counts as changed (the missing
// side has none: value 0, no function).
SnapshotDiff diff_snapshots(const BoardSnapshot& saved, const BoardSnapshot& board);

// "A12: UART2_TX_M0 → gpio1_b2" per pin ("-" for no function), then
// "GPIO1B_IOMUX_SEL_L 0xf4230028: 0x00001100 → 0x00000100" per register.
std::vector<std::string> diff_lines(const SnapshotDiff& diff);

// {"registers": [{"name", "address", "saved", "board"}...], "pins": [{"pin", "gpio", "saved", "board"}...]}
Json diff_json(const SnapshotDiff& diff);

}  // namespace lumaro
