/*
 * Turns a chip description into a list of cells and merges, then writes that list into a template
 * workbook and saves it under another path. Planner walks the GPIO members with one running row,
 * _r; for each it emits the function group, the setting groups and the read group, in that order.
 * Each group writes its label on its first row and moves _r past its last one. Bad data throws
 * from wherever it is found, and export_gpio_workbook turns the exception into a result code and a
 * cause.
 */
#include "xlsx/gpio_workbook.h"

#include <cstdint>
#include <stdexcept>
#include <string_view>

#include <fmt/format.h>

#include "model/gpio_names.h"
#include "model/hex.h"
#include "model/io_command_line.h"
#include "model/iomux_write.h"
#include "model/log.h"
#include "model/ppr.h"
#include "model/ppr_iomux.h"
#include "model/setting_record.h"
#include "xlsx/workbook.h"

namespace fs = std::filesystem;

namespace lumaro {

namespace {

constexpr std::string_view kNoSchmitt = "noschmitt";
constexpr std::string_view kReadLevelText = "read gpio data in input mode";

// The per-GPIO tables of the setting groups, in block order.
struct SettingGroup {
    const char* key;
    const char* label;
};
// The key finds the table in gpio_op_data, the label goes into column B. run() walks this array
// for every GPIO, so a new entry adds a group to each block and makes its table mandatory.
constexpr SettingGroup kSettingGroups[] = {
    {"pull_gpio", "Pull"},           {"ddr_gpio", "I/O Mode"},  {"dr_gpio", "Output"},
    {"input_gpio", "Input Ctrl"},    {"schmitt_gpio", "Schmitt"}, {"ds_gpio", "Drive Strength"},
};

// Returns a reference into the parent, so the result is valid only as long as the parent is. A
// missing key and a value of another type fail alike.
const ChipValue& object_member(const ChipValue& parent, const char* key, const char* parent_name) {
    auto it = parent.find(key);
    if (it == parent.end() || !it->is_object())
        throw std::runtime_error(fmt::format("{} has no {} object", parent_name, key));
    return *it;
}

// "[lowest,highest]"; signed so that a zero-width field cannot wrap around.
std::string bit_range(int64_t offset, int64_t width) { return fmt::format("[{},{}]", offset, offset + width - 1); }

// Plans the whole sheet in a single pass. Use one Planner per plan: run() moves the result out and
// leaves _r at the end.
class Planner {
public:
    explicit Planner(const ChipValue& chip)
        : _op(object_member(chip, "gpio_op_data", "the chip description")),
          _signals(chip),
          _pins(chip, ChipValue::empty_object(), &_signals),
          _iomux(chip.at("iomux_register")) {}

    GpioWorkbookPlan run() {
        auto members = _op.find("members");
        if (members == _op.end() || !members->is_array())
            throw std::runtime_error("gpio_op_data has no members list");
        // Every table is looked up before the first row so a missing one fails
        // the export as a whole rather than halfway.
        std::vector<const ChipValue*> tables;
        // Kept in the order of kSettingGroups, since the loop below pairs both by index.
        for (const auto& g : kSettingGroups) tables.push_back(&object_member(_op, g.key, "gpio_op_data"));
        const ChipValue& read_table = object_member(_op, "gpio_read", "gpio_op_data");

        for (const ChipValue& member : *members) {
            if (!member.is_string()) throw std::runtime_error("gpio_op_data members holds a name that is not a text");
            const std::string& g = member.get<std::string>();
            // Remembers where the block starts, because _r moves on with every group and column A
            // is merged back to this row at the end.
            const unsigned s = _r;
            const std::string function = gpio_function_name(g);
            const std::string* pin = _signals.property(function, SignalDS::COL_PIN);
            if (!pin || pin->empty()) {
                LOG_DEBUG("{} is not existed in signal", function);
                // The row is skipped without any cell or group entry, so even the GPIO's name does
                // not appear in the plan.
                ++_r;
                continue;
            }
            put(s, GPIO_XLS_COL_GPIO, g);
            iomux_group(g, *pin);
            for (std::size_t i = 0; i < std::size(kSettingGroups); ++i)
                settings_group(g, *tables[i], kSettingGroups[i]);
            read_group(g, read_table);
            // _r already points past the block, hence the minus one: a block that starts at row 2
            // and leaves _r at 20 is merged over rows 2 to 19.
            merge(s, GPIO_XLS_COL_GPIO, _r - 1);
        }
        _plan.end_row = _r;
        return std::move(_plan);
    }

private:
    void put(unsigned row, unsigned column, std::string text) { _plan.cells.push_back({row, column, std::move(text)}); }

    // One column; ranges that would end before they start are not made.
    void merge(unsigned first_row, unsigned column, unsigned last_row) {
        // A caller that added no rows passes its first row minus one, for example 5 and 4, and
        // gets no merge. Equal rows do give a merge of one cell.
        if (last_row >= first_row) _plan.merges.push_back({first_row, column, last_row, column});
    }

    void close_group(const std::string& g, const char* label, unsigned first_row) {
        // The row count comes from _r, so this must be called after the group's last row has been
        // counted.
        _plan.groups.push_back({g, label, first_row, _r - first_row});
    }

    // Writes one row per function the pin can carry. A pin without a functions entry keeps a row
    // with the label alone, whereas a function that cannot be resolved to a register, address and
    // field throws and ends the whole plan.
    void iomux_group(const std::string& g, const std::string& pin) {
        const unsigned f = _r;
        put(f, GPIO_XLS_COL_GROUP, "IOmux");
        auto functions = _pins.get_property(pin, "functions");
        if (!functions) {
            LOG_DEBUG("{} is not existed in pin", pin);
            ++_r;
            close_group(g, "IOmux", f);
            return;
        }
        const auto names = split_slash(*functions);
        for (const std::string& fn : names) {
            // The pin table keeps only functions the signal table knows.
            auto sel = _signals.get_fun_reg_field_value(fn);
            if (!sel) throw std::runtime_error(fmt::format("function {} is not in the signal table", fn));
            const IomuxRegister* reg = _iomux.find(sel->reg);
            if (!reg) throw std::runtime_error(fmt::format("register {} of {} is not in iomux_register", sel->reg, fn));
            if (!reg->address) throw std::runtime_error(fmt::format("register {} has no address", sel->reg));
            const uint32_t address = *reg->address;
            const IomuxField* field = _iomux.find_field(sel->reg, sel->field);
            if (!field)
                throw std::runtime_error(fmt::format("field {} of {} is not in register {}", sel->field, fn, sel->reg));
            const uint32_t word = mux_write_word(field->offset, field->width, sel->value);
            put(_r, GPIO_XLS_COL_CHOICE, fn);
            put(_r, GPIO_XLS_COL_ADDRESS, fmt::format("0x{:08X}", address));
            // Both ends are included: offset 4 and width 2 give "[4,5]".
            put(_r, GPIO_XLS_COL_BITS, bit_range(field->offset, field->width));
            put(_r, GPIO_XLS_COL_VALUE, std::to_string(sel->value));
            // The command carries the full register word built from the field's position, while
            // column F shows the bare field value.
            put(_r, GPIO_XLS_COL_COMMAND, io_write_command(fmt::format("0x{:08X}", address), fmt::format("0x{:08X}", word)));
            ++_r;
        }
        // With three functions starting at row 2, _r is now 5 and the label is merged over rows 2
        // to 4; a single function needs no merge.
        if (names.size() > 1) merge(f, GPIO_XLS_COL_GROUP, _r - 1);
        close_group(g, "IOmux", f);
    }

    // D to G of one record's row: its address and setting value as stored,
    // the field value read from the value with the C library's base rules.
    void record_row(const ChipValue& record, const std::string& setting) {
        if (!record.is_object()) throw std::runtime_error("a setting record is not an object");
        const auto& address = record.at("address").get<std::string>();
        // The setting's name is itself a key of the record. at() throws when the key is absent, so
        // each record of a GPIO must hold every setting listed for it.
        const auto& value = record.at(setting).get<std::string>();
        const uint32_t field = field_value(record, parse_auto_base(value));
        put(_r, GPIO_XLS_COL_ADDRESS, address);
        put(_r, GPIO_XLS_COL_BITS, bit_range(record.at("offset").get<int64_t>(), record.at("length").get<int64_t>()));
        put(_r, GPIO_XLS_COL_VALUE, std::to_string(field));
        // Uses the stored texts unchanged, so columns D and G show the address spelled the same
        // way, unlike the function rows, which format it to eight hex digits.
        put(_r, GPIO_XLS_COL_COMMAND, io_write_command(address, value));
        ++_r;
    }

    // Expands one table entry into rows, settings in the outer loop and registers in the inner
    // one. With two registers in array form and two settings, starting at row 10, the first
    // setting takes rows 10 and 11, the second 12 and 13, and the label is merged over 10 to 13.
    void settings_group(const std::string& g, const ChipValue& table, const SettingGroup& group) {
        const unsigned f = _r;
        put(f, GPIO_XLS_COL_GROUP, group.label);
        auto entry = table.find(g);
        if (entry == table.end()) {
            LOG_DEBUG("{} is not existed in {}", g, group.key);
            ++_r;
            close_group(g, group.label, f);
            return;
        }
        const auto names = setting_names(*entry);
        if (names.empty()) {
            // A group without rows would let the next group overwrite this
            // label; it keeps one row instead.
            LOG_DEBUG("{} has no setting in {}", g, group.key);
            ++_r;
            close_group(g, group.label, f);
            return;
        }
        const bool schmitt = std::string_view(group.key) == "schmitt_gpio";
        const auto records = setting_records(*entry);
        for (const std::string& name : names) {
            const unsigned k = _r;
            // Schmitt settings are shown as a switch: "noschmitt" becomes "disable" and any other
            // name "enable". The original name is still what record_row looks up.
            std::string choice = schmitt ? (name == kNoSchmitt ? "disable" : "enable") : name;
            put(k, GPIO_XLS_COL_CHOICE, std::move(choice));
            // The array form: one row per register, the choice merged over them.
            for (const ChipValue* record : records) record_row(*record, name);
            if (entry->is_array()) merge(k, GPIO_XLS_COL_CHOICE, _r - 1);
        }
        merge(f, GPIO_XLS_COL_GROUP, _r - 1);
        close_group(g, group.label, f);
    }

    // Takes exactly one row whether or not the GPIO has a read record, so the block always ends
    // with this group's label.
    void read_group(const std::string& g, const ChipValue& table) {
        const unsigned f = _r;
        put(f, GPIO_XLS_COL_GROUP, "ExtPort");
        auto entry = table.find(g);
        if (entry == table.end()) {
            LOG_DEBUG("{} is not existed in gpio_read", g);
        } else {
            const ChipValue& record = *entry;
            if (!record.is_object()) throw std::runtime_error(fmt::format("gpio_read of {} is not a record", g));
            const auto& address = record.at("address").get<std::string>();
            put(_r, GPIO_XLS_COL_CHOICE, std::string(kReadLevelText));
            put(_r, GPIO_XLS_COL_ADDRESS, address);
            put(_r, GPIO_XLS_COL_BITS,
                bit_range(record.at("offset").get<int64_t>(), record.at("length").get<int64_t>()));
            // The empty text is planned on purpose: only planned cells are given borders when the
            // plan is applied.
            put(_r, GPIO_XLS_COL_VALUE, "");
            put(_r, GPIO_XLS_COL_COMMAND, io_word_command(address));
        }
        ++_r;
        close_group(g, "ExtPort", f);
    }

    // Refers into the caller's chip description, which must outlive the Planner.
    const ChipValue& _op;
    // Must stay declared before _pins, which receives its address on construction; members are
    // initialised in declaration order.
    SignalDS _signals;
    PinPanelDS _pins;
    IomuxIndex _iomux;
    GpioWorkbookPlan _plan;
    // The next free row. Code that fills a row puts its cells first and then increments this.
    unsigned _r = kGpioWorkbookFirstRow;
};

}  // namespace

GpioWorkbookPlan plan_gpio_workbook(const ChipValue& chip) {
    // Checked before the Planner is built, since its constructor already looks up members of the
    // chip.
    if (!chip.is_object()) throw std::runtime_error("the chip description is not an object");
    return Planner(chip).run();
}

void apply_gpio_workbook_plan(Worksheet& sheet, const GpioWorkbookPlan& plan) {
    const CellFormat format{HorizontalAlign::center, VerticalAlign::center, border_left | border_right | border_bottom};
    for (const WorkbookCell& cell : plan.cells) {
        sheet.set_text(cell.row, cell.column, cell.text);
        sheet.set_format(cell.row, cell.column, format);
    }
    // Merging waits until all texts and formats are in place.
    for (const WorkbookMerge& m : plan.merges) sheet.merge(m.first_row, m.first_column, m.last_row, m.last_column);
}

int export_gpio_workbook(const fs::path& template_path, const fs::path& out_path, const ChipValue& chip,
                         std::string* why) {
    std::error_code ec;
    // The error_code overload does not throw on a file system error; it returns false, so a path
    // that cannot be examined is reported as a missing template.
    if (!fs::exists(template_path, ec)) {
        LOG_DEBUG("{} is not existed", template_path.string());
        if (why) *why = "no template at " + template_path.string();
        return GPIO_XLS_NO_TEMPLATE;
    }
    try {
        Workbook book = Workbook::open(template_path);
        Worksheet& sheet = book.active_sheet();
        // Planning finishes before the sheet is touched, and save comes last, so a throw in either
        // step skips the save.
        const GpioWorkbookPlan plan = plan_gpio_workbook(chip);
        apply_gpio_workbook_plan(sheet, plan);
        book.save(out_path);
        // end_row is one past the last row, hence the minus one; a chip with no members logs rows
        // 2 to 1.
        LOG_DEBUG("wrote rows {} to {} of sheet {} into {}", kGpioWorkbookFirstRow, plan.end_row - 1, sheet.name(),
                  out_path.string());
        return GPIO_XLS_OK;
    } catch (const std::exception& e) {
        LOG_DEBUG("{}", e.what());
        // The caller's text is set on failure only; after success it keeps whatever it held
        // before.
        if (why) *why = e.what();
        return GPIO_XLS_FAILED;
    }
}

}  // namespace lumaro
