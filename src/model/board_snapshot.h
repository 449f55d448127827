#pragma once
// A board snapshot: the chip, every IOMUX register's value, every pin's
// selected function and every GPIO's pad settings, saved after a board read
// and compared with a later one to see what changed on the bench (or behind
// the program's back).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/gpio_port.h"
#include "model/json.h"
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

// The pad settings a snapshot keeps, in this order, by the GPIO page's keys
// ("pull", "ds", "schmitt", "dir", "level", "vsel").
inline constexpr std::array<GpioGridCol, 6> kSnapshotSettings{GPIO_GRID_COL_PULL, GPIO_GRID_COL_DS, GPIO_GRID_COL_SMT,
                                                              GPIO_GRID_COL_DDR,  GPIO_GRID_COL_DR, GPIO_GRID_COL_VSEL};

// One GPIO's pad settings: each setting's name, or the field's value in hex
// ("0x3") when no name of the chip's stands for it. A setting the chip has no
// record for, or that could not be read, is left out.
struct SnapshotGpio {
    std::string gpio;
    std::vector<std::pair<std::string, std::string>> settings;  // key, value; in kSnapshotSettings' order
    bool operator==(const SnapshotGpio&) const = default;
};

SnapshotGpio snapshot_gpio(const std::string& gpio, const GpioRowCells& cells, const GpioRowValues& values);

// The largest snapshot file read: a snapshot of the 6,400-pin synthetic chip
// with every pad setting is under 2 MiB.
inline constexpr std::size_t kMaxSnapshotBytes = std::size_t{16} << 20;

// 1: the IOMUX only; 2: the pad settings too.
inline constexpr int kSnapshotVersion = 2;

struct BoardSnapshot {
    int version = kSnapshotVersion;
    std::string chip;
    std::vector<SnapshotRegister> registers;  // in the read's order
    std::vector<PinFunction> pins;
    // None in a snapshot that kept no pad settings (version 1).
    std::optional<std::vector<SnapshotGpio>> gpios;
    // The board it was read from, and whether it is the chip's ("identity":
    // "match", "mismatch", "unknown", "unchecked"), as the read found it;
    // null when not known (an older file).
    Json board = nullptr;
};

// The registers of a read with their addresses from the index (0 for a
// register the index has no address for).
std::vector<SnapshotRegister> snapshot_registers(const RegisterValues& values, const IomuxIndex& iomux);

// {"version": 2, "chip": C, "board": {...}, "registers": [{"name", "address", "value"}...],
//  "pins": [{"pin", "gpio", "function"}...], "gpios": [{"gpio", "pull", "ds", ...}...]}
Json snapshot_json(const BoardSnapshot& snapshot);
// Throws std::invalid_argument naming what is wrong with the document. A
// document without a version is a version 1 snapshot; a later version than
// this program writes is refused.
BoardSnapshot snapshot_from_json(const Json& doc);
// The same from a file's text; text that is not JSON (or nests absurdly deep)
// is refused the same way.
BoardSnapshot snapshot_from_text(std::string_view text);

struct RegisterChange {
    std::string name;
    uint32_t address = 0;
    std::optional<uint32_t> saved;  // none: the side did not have the register
    std::optional<uint32_t> board;
    // Every changed bit lies in the mux field of a pin whose change is
    // listed: the pin's line says it, and the text leaves the register out.
    bool decoded = false;
    bool operator==(const RegisterChange&) const = default;
};

struct PinChange {
    std::string pin;
    std::string gpio;
    std::optional<std::string> saved;
    std::optional<std::string> board;
    bool operator==(const PinChange&) const = default;
};

struct SettingChange {
    std::string gpio;
    std::string setting;  // the key: "pull", "ds", ...
    std::optional<std::string> saved;
    std::optional<std::string> board;
    bool operator==(const SettingChange&) const = default;
};

struct SnapshotDiff {
    std::vector<RegisterChange> registers;
    std::vector<PinChange> pins;
    std::vector<SettingChange> settings;
    // False when either side kept no pad settings: they were not compared.
    bool settings_compared = true;
    bool empty() const { return registers.empty() && pins.empty() && settings.empty(); }
};

// What differs from the saved snapshot on the board now, in the board's
// order, then what only the saved side has. A register or pin only one side
// has counts as changed (the missing side has none: no value, no function),
// so a saved pin the chip does not have is reported, never dropped. With the
// chip's IOMUX index, the
// register changes that the pin changes explain are marked decoded.
SnapshotDiff diff_snapshots(const BoardSnapshot& saved, const BoardSnapshot& board, const IomuxIndex* iomux = nullptr);

// "A12: UART2_TX_M0 → gpio1_b2" per pin ("-" for no function), then
// "gpio0a1 pull: pull_down → pull_up" per pad setting ("-" for none), then
// "GPIO1B_IOMUX_SEL_L 0xf4230028: 0x00001100 → 0x00000100" per register
// change that nothing above decodes ("missing" for a side without it).
std::vector<std::string> diff_lines(const SnapshotDiff& diff);

// {"registers": [{"name", "address", "saved", "board"}...], "pins": [{"pin", "gpio", "saved", "board"}...],
//  "settings": [{"gpio", "setting", "saved", "board"}...]}
Json diff_json(const SnapshotDiff& diff);

}  // namespace lumaro
