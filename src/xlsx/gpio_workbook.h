#pragma once
// The GPIO settings workbook: for every GPIO of a chip, the io commands that
// select each of its functions and settings, written into a copy of the
// template's active sheet from row 2 down, columns A to G.
//
// The rows are planned first, from the chip description alone, and only then
// written, so a chip description that cannot be turned into rows leaves no
// half-filled workbook behind.
#include <filesystem>
#include <string>
#include <vector>

#include "model/chip_doc.h"

namespace lumaro {

class Worksheet;

// Columns of the sheet.
enum GpioWorkbookColumn : unsigned {
    GPIO_XLS_COL_GPIO = 1,     // A: GPIO member name, merged over its block
    GPIO_XLS_COL_GROUP = 2,    // B: group label, merged over the group
    GPIO_XLS_COL_CHOICE = 3,   // C: function, setting, "enable"/"disable" or fixed text
    GPIO_XLS_COL_ADDRESS = 4,  // D: register address
    GPIO_XLS_COL_BITS = 5,     // E: "[lowest,highest]"
    GPIO_XLS_COL_VALUE = 6,    // F: field value, decimal
    GPIO_XLS_COL_COMMAND = 7,  // G: io command line
};

// The first row the export writes; row 1 is the template's heading.
constexpr unsigned kGpioWorkbookFirstRow = 2;

struct WorkbookCell {
    unsigned row = 0;
    unsigned column = 0;
    std::string text;
    bool operator==(const WorkbookCell&) const = default;
};

struct WorkbookMerge {
    unsigned first_row = 0;
    unsigned first_column = 0;
    unsigned last_row = 0;
    unsigned last_column = 0;
    bool operator==(const WorkbookMerge&) const = default;
};

// One group of a GPIO's block, for callers that want the structure rather
// than the cells.
struct WorkbookGroup {
    std::string gpio;   // member name
    std::string label;  // "IOmux", "Pull", ...
    unsigned first_row = 0;
    unsigned row_count = 0;
};

struct GpioWorkbookPlan {
    std::vector<WorkbookCell> cells;    // every cell that gets a value, in writing order
    std::vector<WorkbookMerge> merges;  // in the order they are made
    std::vector<WorkbookGroup> groups;
    unsigned end_row = kGpioWorkbookFirstRow;  // the first row after the last block
};

// Plans the rows for every GPIO of the chip description's gpio_op_data
// members, in order. A GPIO without a pin takes one empty row; items missing
// from a table are logged and leave their group one row with just its label.
// Throws (std::exception) when the description cannot be turned into rows,
// for example a function whose register is not in iomux_register, or a
// setting value that is not a number.
GpioWorkbookPlan plan_gpio_workbook(const ChipValue& chip);

// Writes the planned cells (text, centred both ways, thin left, right and
// bottom borders) and merges into the sheet.
void apply_gpio_workbook_plan(Worksheet& sheet, const GpioWorkbookPlan& plan);

// Result codes of the export.
enum GpioWorkbookResult : int {
    GPIO_XLS_OK = 0,
    GPIO_XLS_NO_TEMPLATE = -1,  // the template does not exist; nothing written
    GPIO_XLS_FAILED = -2,       // opening, filling or saving failed; the output path is untouched
};

// Fills a copy of the template with the chip's GPIO workbook and saves it to
// out_path, replacing any file there. The file at out_path is replaced only
// by a complete workbook. Failures are logged at debug level, and their
// cause is put into `why` when given.
int export_gpio_workbook(const std::filesystem::path& template_path, const std::filesystem::path& out_path,
                         const ChipValue& chip, std::string* why = nullptr);

}  // namespace lumaro
