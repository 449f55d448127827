/*
 * Turns the setting records of one GPIO into register reads and writes, and describes each step in
 * a text line. A read finds the record, reads its words, joins them into a field value and puts
 * that into the row's cell; a write compares the chosen names with those same cells, so the cells
 * carry the state from a read to the next write. Exceptions are caught inside each step, and the
 * steps after it still run. gpio_read_step later parses the returned lines, which makes their
 * wording part of the contract.
 */
#include "model/gpio_port.h"

#include <exception>
#include <optional>

#include <fmt/format.h>

#include "model/hex.h"
#include "model/io_command_line.h"
#include "model/log.h"
#include "model/setting_record.h"

namespace lumaro {

std::string RegisterAccess::read_line(uint32_t address) const {
    return read_text ? read_text(address) : io_read_command(address);
}

std::string RegisterAccess::write_line(uint32_t address, uint32_t word) const {
    return write_text ? write_text(address, word) : io_write_command(address, word);
}

namespace {

// gpio_line_failed knows a failed step by this ending, so nothing may be appended to a line after
// it.
constexpr const char* kErrorPiece = "    exception!!!";

uint32_t record_address(const ChipValue& record) { return parse_hex(record.at("address").get<std::string>()); }

uint32_t record_word(const ChipValue& record, const std::string& setting) {
    // The text under a setting's name is the whole register word, not the bare field value. It is
    // written as it stands, with no read-modify-write here.
    return parse_hex(record.at(setting).get<std::string>());
}

WriteNote write_note(const ChipValue& record, std::string what) {
    const FieldLocation where = field_location(record);
    // The mask is moved to the field's place in the register: offset 6 and length 2 give 0xC0.
    return {field_mask(where.length) << where.offset, std::move(what)};
}

WriteNote write_note(const ChipValue& record, const std::string& gpio, std::string_view item, std::string_view chosen) {
    return write_note(record, fmt::format("{} {}={}", gpio, item, chosen));
}

// The first setting, in stored order, that stands for the field value.
std::optional<std::string> matching_value(const ChipValue& record_or_array, uint32_t value) {
    // Two names may stand for one value. The first then wins, so a read can show another name than
    // the one last written.
    for (const std::string& name : setting_names(record_or_array)) {
        if (setting_field_value(record_or_array, name) == value) return name;
    }
    return std::nullopt;
}

// One read step: the head with the read command(s), the reads, the value, and
// `show` to put the reading into the row. A failure anywhere ends the line
// with the error piece and empties `cell`: what it showed was read before,
// maybe from another board, and must not pass for this reading.
template <typename Show>
void read_step(std::vector<std::string>& lines, const ChipValue& op, const std::string& gpio, std::string_view item,
               std::string_view table, const RegisterAccess& io, std::string& cell, Show show,
               std::optional<uint32_t>* raw = nullptr) {
    const ChipValue* entry = gpio_record(op, table, gpio);
    // Without a record no register is read and the cell keeps its text; only the line tells that
    // the step had nothing to do.
    if (!entry) {
        lines.push_back(fmt::format("{}    get {}    data is not existed", gpio, item));
        return;
    }
    // Starts as the array head: when the single record's address itself is
    // bad there is no command to show, and the line still names the step.
    std::string line = fmt::format("{}    get {}", gpio, item);
    try {
        // The commands of all records go into the line before the first read, so a read that
        // throws still leaves them visible. An array gives cmd0=, cmd1= and so on, a single record
        // plain cmd=.
        if (entry->is_array()) {
            size_t index = 0;
            for (const ChipValue& record : *entry)
                line += fmt::format("    cmd{}={}", index++, io.read_line(record_address(record)));
        } else {
            line += fmt::format("    cmd={}", io.read_line(record_address(*entry)));
        }
        // An entry may spread its setting over several registers; every word must be in before the
        // one field value can be formed. One failed read therefore fails the whole step.
        uint32_t value = joined_field_value(*entry, read_setting_words(*entry, io));
        line += fmt::format("    val={}", value);
        // Stored before show runs, so the caller gets the number even when no setting name stands
        // for it. A step that fails earlier does not touch it.
        if (raw) *raw = value;
        // Kept inside the try because show may parse the record's setting words; a bad one then
        // fails this step instead of ending the whole read.
        show(*entry, value);
    } catch (const std::exception& e) {
        LOG_DEBUG("{} {}: {}", gpio, item, e.what());
        line += kErrorPiece;
        cell.clear();
    }
    lines.push_back(std::move(line));
}

// A read step whose cell shows the matching setting name.
void read_setting_step(std::vector<std::string>& lines, const ChipValue& op, const std::string& gpio, std::string_view item,
                       std::string_view table, const RegisterAccess& io, std::string& cell, std::optional<uint32_t>* raw) {
    read_step(
        lines, op, gpio, item, table, io, cell,
        [&](const ChipValue& entry, uint32_t value) {
            if (auto name = matching_value(entry, value)) cell = *name;
        },
        raw);
}

// Ties a property to its table in gpio_op_data. The names differ from the items of the read lines:
// the property written as "ddr" is read as "io dir", and "dr" as "output signal".
struct WriteItem {
    GpioProperty property;
    const char* table;
    const char* name;  // as the write head and the missing-write line say it
};

// write_gpio_port walks this array, so the row order is the order of the board writes.
constexpr WriteItem kWriteItems[] = {
    {GPIO_PROP_PULL, "pull_gpio", "pull"},  {GPIO_PROP_DS, "ds_gpio", "drive strength"},
    {GPIO_PROP_SMT, "schmitt_gpio", "schmitt"}, {GPIO_PROP_DDR, "ddr_gpio", "ddr"},
    {GPIO_PROP_DR, "dr_gpio", "dr"},
};

void write_setting(std::vector<std::string>& lines, const ChipValue& op, const std::string& gpio, const WriteItem& item,
                   const std::string& chosen, const RegisterAccess& io, std::string& cell, std::string& cause) {
    // The comparison is with the text the row shows, not with the board, so the cell should come
    // from a read of this GPIO. An empty choice on an empty cell ends here without a line; on a
    // filled cell it gets the failure line below.
    if (chosen == cell) return;
    const ChipValue* entry = gpio_record(op, item.table, gpio);
    // The dialog offers no names without a record, so a name without one
    // cannot be written either.
    if (chosen.empty() || !entry) {
        lines.push_back(fmt::format("{}    set {} failed    data is not existed", gpio, item.name));
        return;
    }
    std::string line = fmt::format("{}    set {} as {}", gpio, item.name, chosen);
    try {
        // The callback adds each command just before its write. When the second of three writes
        // throws, the line ends with cmd0, cmd1 and the error piece, and cmd2 is not tried.
        write_setting_words(*entry, chosen, fmt::format("{} {}={}", gpio, item.name, chosen), io,
                            [&](size_t index, uint32_t address, uint32_t word) {
                                if (entry->is_array())
                                    line += fmt::format("    cmd{}={}", index, io.write_line(address, word));
                                else
                                    line += fmt::format("    cmd={}", io.write_line(address, word));
                            });
        // Reached only when no write threw. After a failure the cell keeps its old text, so
        // choosing the same new name again is still a difference and is tried again.
        cell = chosen;
    } catch (const std::exception& e) {
        // Records already written stay written: the registers are separate.
        LOG_DEBUG("{} set {}: {}", gpio, item.name, e.what());
        line += kErrorPiece;
        cause = e.what();
    }
    lines.push_back(std::move(line));
}

void write_voltage(std::vector<std::string>& lines, const ChipValue& op, const std::string& gpio, const std::string& chosen,
                   const RegisterAccess& io, std::string& cell, std::string& cause) {
    // Unlike in write_setting, an empty choice is skipped silently, even when the cell shows a
    // voltage.
    if (chosen.empty() || chosen == cell) return;
    const ChipValue* v18 = gpio_record(op, "gpio_power_18v", gpio);
    const ChipValue* v33 = gpio_record(op, "gpio_power_33v", gpio);
    // Both records are required before anything is written, because a change of voltage always
    // switches one select off and the other on.
    if (!v18 || !v33 || (chosen != "1.8V" && chosen != "3.3V")) {
        lines.push_back(fmt::format("{}    set vsel failed    data is not existed", gpio));
        return;
    }
    struct Step {
        const ChipValue* record;
        const char* setting;
        const char* format;
    };
    // The 1.8 V select changes first either way, so a domain going to 3.3 V
    // no longer has it set by the time the 3.3 V select comes on.
    const std::array<Step, 2> to_18{{{v18, "on", "{}    set 1.8V as on    cmd={}"},
                                     {v33, "off", "{}    set 3.3V as off    cmd={}"}}};
    const std::array<Step, 2> to_33{{{v18, "off", "{}    set 1.8V as off    cmd={}"},
                                     {v33, "on", "{}    set 3.3V as on    cmd={}"}}};
    try {
        // Going from 1.8V to 3.3V writes the "off" word of v18, then the "on" word of v33. If the
        // first write throws, the second is not tried.
        for (const Step& step : chosen == "1.8V" ? to_18 : to_33) {
            uint32_t address = record_address(*step.record);
            uint32_t word = record_word(*step.record, step.setting);
            // The line is stored before the write, so a write that throws has still left its
            // command; a record that cannot be parsed throws earlier and leaves no line. The
            // format is picked at run time, hence fmt::runtime: each format must take exactly the
            // GPIO name and the command.
            lines.push_back(fmt::format(fmt::runtime(step.format), gpio, io.write_line(address, word)));
            io.write(address, word, write_note(*step.record, gpio, "vsel", chosen));
        }
        cell = chosen;
    } catch (const std::exception& e) {
        // The lines of the writes tried so far tell what happened; the
        // voltage lines carry no error piece.
        LOG_DEBUG("{} set vsel: {}", gpio, e.what());
        cause = e.what();
    }
}

}  // namespace

bool gpio_has_vsel_records(const ChipValue& gpio_op_data, std::string_view gpio) {
    return gpio_record(gpio_op_data, "gpio_power_18v", gpio) && gpio_record(gpio_op_data, "gpio_power_33v", gpio);
}

std::vector<uint32_t> read_setting_words(const ChipValue& record_or_array, const RegisterAccess& io) {
    std::vector<uint32_t> words;
    // One word per record, in the order of setting_records; joined_field_value gets the words
    // without addresses, so their position is all that links them to the records.
    for (const ChipValue* record : setting_records(record_or_array)) words.push_back(io.read(record_address(*record)));
    return words;
}

std::optional<std::string> matching_setting(const ChipValue& record_or_array, const std::vector<uint32_t>& words) {
    // Works on words already read and does not access the board, so a caller can keep the words
    // and match them later.
    return matching_value(record_or_array, joined_field_value(record_or_array, words));
}

void write_setting_words(const ChipValue& record_or_array, const std::string& setting, const std::string& what,
                         const RegisterAccess& io, const BeforeWrite& before_write) {
    size_t index = 0;
    for (const ChipValue* record : setting_records(record_or_array)) {
        // Each record is parsed only when its turn comes: a bad second record is noticed after the
        // first has been written.
        const uint32_t address = record_address(*record);
        const uint32_t word = record_word(*record, setting);
        if (before_write) before_write(index, address, word);
        io.write(address, word, write_note(*record, what));
        ++index;
    }
}

const ChipValue* gpio_record(const ChipValue& gpio_op_data, std::string_view table, std::string_view gpio) {
    if (!gpio_op_data.is_object()) return nullptr;
    auto t = gpio_op_data.find(table);
    if (t == gpio_op_data.end() || !t->is_object()) return nullptr;
    auto r = t->find(gpio);
    // An entry of another type, such as a string or a number, counts as missing, so callers report
    // absent data instead of failing on it.
    if (r == t->end() || !(r->is_object() || r->is_array())) return nullptr;
    // Points into gpio_op_data itself; it must not be used after that document is changed or
    // destroyed.
    return &*r;
}

std::vector<std::string> read_gpio_port(const ChipValue& op, const std::string& gpio, const RegisterAccess& io,
                                        GpioRowCells& cells, GpioRowValues* values) {
    GpioRowValues unused;
    // Lets the steps below store values without asking each time whether the caller wants them.
    GpioRowValues& raw = values ? *values : unused;
    std::vector<std::string> lines;
    read_step(lines, op, gpio, "iomux", "set_gpio", io, cells[GPIO_GRID_COL_MUX], [&](const ChipValue&, uint32_t value) {
        // Field value 0 shows as "1"; any other value, say 2, empties the cell.
        cells[GPIO_GRID_COL_MUX] = value == 0 ? "1" : "";
    });
    read_step(lines, op, gpio, "ext port", "gpio_read", io, cells[GPIO_GRID_COL_READ], [&](const ChipValue&, uint32_t value) {
        cells[GPIO_GRID_COL_READ] = value == 0 ? "Low" : "High";
    });

    // A select field of 1 means selected, whatever the record's "on" word
    // holds; 3.3 V is asked only when 1.8 V is not selected.
    bool selected_18 = false;
    // Asks for the table, not for this GPIO's entry. A chip without the table gets no line at all,
    // which gpio_read_step reports as absent; a table without the entry gets a "data is not
    // existed" line.
    if (op.contains("gpio_power_18v")) {
        read_step(lines, op, gpio, "1.8 vsel", "gpio_power_18v", io, cells[GPIO_GRID_COL_VSEL], [&](const ChipValue&, uint32_t value) {
            if (value != 1) return;
            cells[GPIO_GRID_COL_VSEL] = "1.8V";
            selected_18 = true;
        });
    }
    // A failed 1.8 V read also leaves selected_18 false, so the 3.3 V select is still read and may
    // fill the cell that the failure emptied.
    if (!selected_18 && op.contains("gpio_power_33v")) {
        read_step(lines, op, gpio, "3.3 vsel", "gpio_power_33v", io, cells[GPIO_GRID_COL_VSEL], [&](const ChipValue&, uint32_t value) {
            if (value == 1) cells[GPIO_GRID_COL_VSEL] = "3.3V";
        });
    }

    // Only these five setting steps hand over a raw value; the mux, vsel and input places of
    // values are not touched by a read.
    read_setting_step(lines, op, gpio, "pull", "pull_gpio", io, cells[GPIO_GRID_COL_PULL], &raw[GPIO_GRID_COL_PULL]);
    read_setting_step(lines, op, gpio, "drive_strength", "ds_gpio", io, cells[GPIO_GRID_COL_DS], &raw[GPIO_GRID_COL_DS]);
    read_setting_step(lines, op, gpio, "schmitt", "schmitt_gpio", io, cells[GPIO_GRID_COL_SMT], &raw[GPIO_GRID_COL_SMT]);
    read_setting_step(lines, op, gpio, "io dir", "ddr_gpio", io, cells[GPIO_GRID_COL_DDR], &raw[GPIO_GRID_COL_DDR]);
    read_setting_step(lines, op, gpio, "output signal", "dr_gpio", io, cells[GPIO_GRID_COL_DR], &raw[GPIO_GRID_COL_DR]);
    return lines;
}

bool gpio_line_failed(std::string_view line) { return line.ends_with(kErrorPiece); }

GpioStep gpio_read_step(const std::vector<std::string>& lines, const std::string& gpio, GpioGridCol column) {
    // The items as read_gpio_port names its steps; the voltage has two.
    std::vector<std::string_view> items;
    switch (column) {
    case GPIO_GRID_COL_MUX: items = {"iomux"}; break;
    case GPIO_GRID_COL_PULL: items = {"pull"}; break;
    case GPIO_GRID_COL_DS: items = {"drive_strength"}; break;
    case GPIO_GRID_COL_SMT: items = {"schmitt"}; break;
    case GPIO_GRID_COL_DDR: items = {"io dir"}; break;
    case GPIO_GRID_COL_DR: items = {"output signal"}; break;
    case GPIO_GRID_COL_VSEL: items = {"1.8 vsel", "3.3 vsel"}; break;
    case GPIO_GRID_COL_READ: items = {"ext port"}; break;
    default: return GpioStep::absent;
    }
    GpioStep step = GpioStep::absent;
    for (std::string_view item : items) {
        const std::string head = fmt::format("{}    get {}", gpio, item);
        for (const std::string& line : lines) {
            // The head must be the whole line or be followed by the four-space separator, so an
            // item that merely begins with the same letters does not match.
            if (!line.starts_with(head) || (line.size() > head.size() && line.compare(head.size(), 4, "    ") != 0))
                continue;
            // For the voltage one failed half decides: a failed 1.8 V step gives failed even when
            // the 3.3 V step was read.
            if (gpio_line_failed(line)) return GpioStep::failed;
            // A later match replaces an earlier one. With no 1.8 V record but a 3.3 V reading,
            // no_record becomes read.
            step = line.ends_with("data is not existed") ? GpioStep::no_record : GpioStep::read;
        }
    }
    return step;
}

GpioPropertyLists gpio_property_lists(const ChipValue& op, const std::string& gpio) {
    GpioPropertyLists lists;
    for (const WriteItem& item : kWriteItems) {
        // A property without a record keeps an empty list, so there is no name to choose for it.
        if (const ChipValue* entry = gpio_record(op, item.table, gpio)) lists[item.property] = setting_names(*entry);
    }
    // Offered whenever the chip can select voltages, even for a GPIO without
    // records of its own; writing then reports the missing data.
    if (op.is_object() && op.contains("gpio_power_18v") && op.contains("gpio_power_33v"))
        lists[GPIO_PROP_VSEL] = {"1.8V", "3.3V"};
    return lists;
}

GpioProperties gpio_property_texts(const GpioRowCells& cells) {
    GpioProperties texts;
    // Relies on the properties having the same order as the columns, one place on: pull is
    // property 0 and column 1, vsel property 5 and column 6.
    for (int p = 0; p < GPIO_PROP_COUNT; ++p) texts[p] = cells[gpio_property_column(static_cast<GpioProperty>(p))];
    return texts;
}

std::vector<std::string> write_gpio_port(const ChipValue& op, const std::string& gpio, const GpioProperties& chosen,
                                         const RegisterAccess& io, GpioRowCells& cells, GpioProperties* causes) {
    std::vector<std::string> lines;
    GpioProperties unused;
    // Only a caught failure fills an entry and none is cleared here, so the caller should pass
    // empty texts. Missing data leaves its entry as it was, too.
    GpioProperties& why = causes ? *causes : unused;
    for (const WriteItem& item : kWriteItems) {
        write_setting(lines, op, gpio, item, chosen[item.property], io, cells[gpio_property_column(item.property)],
                      why[item.property]);
    }
    // The voltage goes last, after the settings of kWriteItems, and is tried even when some of
    // those failed.
    write_voltage(lines, op, gpio, chosen[GPIO_PROP_VSEL], io, cells[GPIO_GRID_COL_VSEL], why[GPIO_PROP_VSEL]);
    return lines;
}

}  // namespace lumaro
