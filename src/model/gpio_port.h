#pragma once
// Reading and modifying one GPIO's settings on the board, register by
// register, with the Output page line that describes each step. The GPIO page
// supplies the board access and its grid row; everything else is here, so the
// order of the accesses and the line formats do not depend on a window.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/chip_doc.h"

namespace lumaro {

// Columns of the GPIO page's grid.
enum GpioGridCol {
    GPIO_GRID_COL_MUX = 0,
    GPIO_GRID_COL_PULL = 1,
    GPIO_GRID_COL_DS = 2,
    GPIO_GRID_COL_SMT = 3,
    GPIO_GRID_COL_DDR = 4,
    GPIO_GRID_COL_DR = 5,
    GPIO_GRID_COL_VSEL = 6,
    GPIO_GRID_COL_READ = 7,
    GPIO_GRID_COL_COUNT = 8,
};

// The texts of one grid row, by column.
using GpioRowCells = std::array<std::string, GPIO_GRID_COL_COUNT>;
// The field values a read found, by column: for a setting that no name
// stands for, what the board holds all the same.
using GpioRowValues = std::array<std::optional<uint32_t>, GPIO_GRID_COL_COUNT>;

// The names the command line and the files give the columns: the JSON keys
// of a reading, and the keys of `--set KEY=VALUE`.
inline constexpr std::array<std::string_view, GPIO_GRID_COL_COUNT> kGpioCellKeys{
    "mux", "pull", "ds", "schmitt", "dir", "level", "vsel", "input"};

// The properties the property dialog offers, in its argument order.
enum GpioProperty {
    GPIO_PROP_PULL = 0,
    GPIO_PROP_DS = 1,
    GPIO_PROP_SMT = 2,
    GPIO_PROP_DDR = 3,
    GPIO_PROP_DR = 4,
    GPIO_PROP_VSEL = 5,
    GPIO_PROP_COUNT = 6,
};

// One setting name (or voltage text) per property; empty for none.
using GpioProperties = std::array<std::string, GPIO_PROP_COUNT>;
// The names offered per property.
using GpioPropertyLists = std::array<std::vector<std::string>, GPIO_PROP_COUNT>;

// The grid column that shows a property.
constexpr int gpio_property_column(GpioProperty property) { return static_cast<int>(property) + 1; }

// What a write sets: the field's bits in place (for the read-back check)
// and the setting in words (for the write journal).
struct WriteNote {
    uint32_t field = 0;
    std::string what;  // "gpio1a0 pull=pull_up"
};

// The connected board. Either may throw; the failure is reported on the line
// of the step it hit and the command goes on with the next step.
struct RegisterAccess {
    std::function<uint32_t(uint32_t address)> read;
    std::function<void(uint32_t address, uint32_t word, const WriteNote& note)> write;
    // The lines as the device sends them, for the cmd= pieces; the board's
    // `io` lines when not given.
    std::function<std::string(uint32_t address)> read_text = {};
    std::function<std::string(uint32_t address, uint32_t word)> write_text = {};

    std::string read_line(uint32_t address) const;
    std::string write_line(uint32_t address, uint32_t word) const;
};

// The GPIO's entry in one per-GPIO table of gpio_op_data (a setting record
// or an array of them); null when the table or the entry is missing.
const ChipValue* gpio_record(const ChipValue& gpio_op_data, std::string_view table, std::string_view gpio);

// Both voltage-select records of the GPIO exist: only then is a Vsel written.
bool gpio_has_vsel_records(const ChipValue& gpio_op_data, std::string_view gpio);

// The setting steps on one setting of a GPIO (a setting record or an array
// of them), shared by the GPIO commands below and the IOmux page's pull and
// drive-strength cells.
// The register words of its records, read in order. Throws what io.read does,
// and on a bad record.
std::vector<uint32_t> read_setting_words(const ChipValue& record_or_array, const RegisterAccess& io);
// The first setting name, in stored order, that the words read stand for;
// none when no name does.
std::optional<std::string> matching_setting(const ChipValue& record_or_array, const std::vector<uint32_t>& words);
// Writes the setting's word into each record's register, in order, each
// noted as what (with the record's field bits); calls before_write, when
// given, before each write. Records written before a failure stay written.
// Throws what io.write does, and on a bad record or a missing setting.
using BeforeWrite = std::function<void(size_t index, uint32_t address, uint32_t word)>;
void write_setting_words(const ChipValue& record_or_array, const std::string& setting, const std::string& what,
                         const RegisterAccess& io, const BeforeWrite& before_write = {});

// Reads every register that describes the GPIO, in the fixed order (iomux,
// ext port, 1.8 vsel, 3.3 vsel, pull, drive_strength, schmitt, io dir,
// output signal), updates the cells that a reading decides and returns one
// line per step. Cells whose reading matches nothing keep their text; the
// cell of a step that failed is emptied. values, when given, gets the field
// value of each setting step that read one.
std::vector<std::string> read_gpio_port(const ChipValue& gpio_op_data, const std::string& gpio, const RegisterAccess& io,
                                        GpioRowCells& cells, GpioRowValues* values = nullptr);
// True for the line of a step that failed on the board.
bool gpio_line_failed(std::string_view line);

// How the read step behind one grid column went, told from the lines
// read_gpio_port returned: read (the cell holds the setting's name, or is
// empty when the value names none), failed on the board, no record for the
// GPIO, or no such step among the lines.
enum class GpioStep { read, failed, no_record, absent };
GpioStep gpio_read_step(const std::vector<std::string>& lines, const std::string& gpio, GpioGridCol column);

// The names the property dialog offers: the setting names of the GPIO's
// records, and "1.8V", "3.3V" when the chip has both voltage tables.
GpioPropertyLists gpio_property_lists(const ChipValue& gpio_op_data, const std::string& gpio);

// What the row shows for each property: the dialog's initial texts.
GpioProperties gpio_property_texts(const GpioRowCells& cells);

// Writes every chosen property that differs from what the row shows and
// returns one line per changed property (none when nothing changed). A cell
// takes the chosen name only when all of its writes went through. causes,
// when given, gets the failure's text of each property whose write failed
// on the board (the line only says that it failed).
std::vector<std::string> write_gpio_port(const ChipValue& gpio_op_data, const std::string& gpio,
                                         const GpioProperties& chosen, const RegisterAccess& io, GpioRowCells& cells,
                                         GpioProperties* causes = nullptr);

}  // namespace lumaro
