/*
 * Builds board snapshots from a register read, turns them into JSON and back, and compares two of
 * them. Reading checks the document member by member and throws on the first thing wrong, so a
 * caller gets either a complete snapshot or an exception. A comparison gathers register, pin and
 * pad setting differences first, and then uses the pin changes to mark the register changes they
 * account for. The resulting diff is rendered as text lines, which leave out the marked registers,
 * or as JSON, which keeps them.
 */
#include "model/board_snapshot.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "model/json_reader.h"
#include "model/ppr.h"
#include "model/ppr_iomux.h"

namespace lumaro {

namespace {

Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// The what argument only names the owner in the error message, as in "a pin has no text gpio"; a
// member of another type is refused like a missing one.
std::string member_text(const Json& object, const char* key, const char* what) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) throw std::invalid_argument(fmt::format("{} has no text {}", what, key));
    return it->get<std::string>();
}

uint32_t member_word(const Json& object, const char* key, const char* what) {
    auto it = object.find(key);
    // The value is tested at 64 bits before it is narrowed, so 0x100000000 is refused instead of
    // turning into 0. Negative numbers and fractions fail the unsigned test.
    if (it == object.end() || !it->is_number_unsigned() || it->get<uint64_t>() > 0xffffffffu)
        throw std::invalid_argument(fmt::format("{} has no 32-bit {}", what, key));
    return it->get<uint32_t>();
}

// The reference points into object, which has to outlive its use.
const Json& member_list(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_array()) throw std::invalid_argument(fmt::format("the snapshot has no list {}", key));
    return *it;
}

}  // namespace

std::vector<PinFunction> pin_functions(PinPanelDS& pins, const IomuxIndex& iomux, const RegisterValues& values) {
    std::vector<std::size_t> rows(pins.size());
    std::iota(rows.begin(), rows.end(), std::size_t{0});
    // The rows asked for are 0 to size - 1 in order, so a position in found is also the row
    // number. Each entry is an index into that row's functions, or none when the read selects none
    // of them.
    const std::vector<std::optional<uint32_t>> found = pins.apply_board_read(rows, values, iomux);
    std::vector<PinFunction> out;
    for (std::size_t row : rows) {
        const PinCells cells = pins.cells(row);
        PinFunction p{std::string(cells.pin), std::string(cells.gpio), std::nullopt};
        if (found[row]) p.function = std::string(cells.functions[*found[row]]);
        out.push_back(std::move(p));
    }
    return out;
}

SnapshotGpio snapshot_gpio(const std::string& gpio, const GpioRowCells& cells, const GpioRowValues& values) {
    SnapshotGpio out{gpio, {}};
    for (GpioGridCol column : kSnapshotSettings) {
        std::string value = cells[column];
        // The cell's text wins; the raw number is used only when the cell is empty, so a value of
        // 3 without a name becomes "0x3". With neither, the setting is left out, and a comparison
        // later sees it as none.
        if (value.empty() && values[column]) value = fmt::format("0x{:x}", *values[column]);
        if (!value.empty()) out.settings.emplace_back(std::string(kGpioCellKeys[column]), std::move(value));
    }
    return out;
}

std::vector<SnapshotRegister> snapshot_registers(const RegisterValues& values, const IomuxIndex& iomux) {
    std::vector<SnapshotRegister> out;
    for (const auto& [name, value] : values.items()) {
        const IomuxRegister* reg = iomux.find(name);
        out.push_back({name, reg && reg->address ? *reg->address : 0u, value});
    }
    return out;
}

Json snapshot_json(const BoardSnapshot& s) {
    Json registers = Json::array();
    for (const SnapshotRegister& r : s.registers)
        registers.push_back({{"name", r.name}, {"address", r.address}, {"value", r.value}});
    Json pins = Json::array();
    for (const PinFunction& p : s.pins)
        pins.push_back({{"pin", p.pin}, {"gpio", p.gpio}, {"function", text_or_null(p.function)}});
    Json doc{{"version", s.version}, {"chip", s.chip}};
    // Written only when it is an object. The reader ignores anything else too, so an unknown board
    // stays null through a save and a load.
    if (s.board.is_object()) doc["board"] = s.board;
    doc["registers"] = std::move(registers);
    doc["pins"] = std::move(pins);
    if (s.gpios) {
        Json gpios = Json::array();
        for (const SnapshotGpio& g : *s.gpios) {
            Json item{{"gpio", g.gpio}};
            // Settings become members of the GPIO's own object, next to "gpio", not a nested list;
            // the reader looks them up there by the same keys.
            for (const auto& [key, value] : g.settings) item[key] = value;
            gpios.push_back(std::move(item));
        }
        doc["gpios"] = std::move(gpios);
    }
    return doc;
}

BoardSnapshot snapshot_from_json(const Json& doc) {
    if (!doc.is_object()) throw std::invalid_argument("the snapshot is not a JSON object");
    BoardSnapshot s;
    s.version = 1;
    if (auto v = doc.find("version"); v != doc.end()) {
        if (!v->is_number_unsigned() || v->get<uint64_t>() < 1) throw std::invalid_argument("the snapshot's version is not a positive whole number");
        // Compared at 64 bits, ahead of the conversion to int below, so a huge version number
        // cannot wrap round into an accepted one.
        if (v->get<uint64_t>() > static_cast<uint64_t>(kSnapshotVersion))
            throw std::invalid_argument(fmt::format("the snapshot is of a later format (version {}) than this program reads ({})",
                                                    v->get<uint64_t>(), kSnapshotVersion));
        s.version = v->get<int>();
    }
    s.chip = member_text(doc, "chip", "the snapshot");
    if (auto b = doc.find("board"); b != doc.end() && b->is_object()) s.board = *b;
    for (const Json& r : member_list(doc, "registers")) {
        if (!r.is_object()) throw std::invalid_argument("a register of the snapshot is not an object");
        s.registers.push_back({member_text(r, "name", "a register"), member_word(r, "address", "a register"),
                               member_word(r, "value", "a register")});
    }
    for (const Json& p : member_list(doc, "pins")) {
        if (!p.is_object()) throw std::invalid_argument("a pin of the snapshot is not an object");
        PinFunction pin{member_text(p, "pin", "a pin"), member_text(p, "gpio", "a pin"), std::nullopt};
        auto f = p.find("function");
        if (f != p.end() && f->is_string()) pin.function = f->get<std::string>();
        s.pins.push_back(std::move(pin));
    }
    // From version 2 on the list is required, though it may be empty. For version 1 gpios stays
    // unset, even if the document has such a list, and diff_snapshots then skips the settings.
    if (s.version >= 2) {
        s.gpios.emplace();
        for (const Json& g : member_list(doc, "gpios")) {
            if (!g.is_object()) throw std::invalid_argument("a GPIO of the snapshot is not an object");
            SnapshotGpio gpio{member_text(g, "gpio", "a GPIO"), {}};
            // Going through the fixed columns, not the object's members, gives the settings the
            // order of kSnapshotSettings whatever the file's order, and drops unknown keys.
            for (GpioGridCol column : kSnapshotSettings) {
                // Used as a C string from here on, so the key table's entries must end in a null
                // character.
                const char* key = kGpioCellKeys[column].data();
                // A null counts as a setting left out; any other value that is not text throws,
                // with the GPIO's name in the message.
                if (auto v = g.find(key); v != g.end() && !v->is_null())
                    gpio.settings.emplace_back(key, member_text(g, key, ("GPIO " + gpio.gpio).c_str()));
            }
            s.gpios->push_back(std::move(gpio));
        }
    }
    return s;
}

namespace {

std::optional<std::string> setting_of(const SnapshotGpio* gpio, const std::string& key) {
    // A GPIO that one side lacks is passed as null and has no settings, so each setting the other
    // side holds shows up as a change.
    if (!gpio) return std::nullopt;
    for (const auto& [k, value] : gpio->settings)
        if (k == key) return value;
    return std::nullopt;
}

// Every pad setting that differs, in the board's GPIO order, then GPIOs
// only the snapshot has.
std::vector<SettingChange> setting_changes(const std::vector<SnapshotGpio>& saved, const std::vector<SnapshotGpio>& board) {
    std::unordered_map<std::string, const SnapshotGpio*> saved_by_name, board_by_name;
    // The maps point into the two lists, which must not change while they are in use. For a name
    // listed twice, emplace keeps the first entry.
    for (const SnapshotGpio& g : saved) saved_by_name.emplace(g.gpio, &g);
    for (const SnapshotGpio& g : board) board_by_name.emplace(g.gpio, &g);
    std::vector<SettingChange> changes;
    auto compare = [&](const std::string& name, const SnapshotGpio* then, const SnapshotGpio* now) {
        for (GpioGridCol column : kSnapshotSettings) {
            const std::string key(kGpioCellKeys[column]);
            std::optional<std::string> before = setting_of(then, key), after = setting_of(now, key);
            // Two missing settings are equal and give no change; a missing one against a present
            // one does. The texts are compared as they stand, so "0x3" differs from a name for the
            // same value.
            if (before != after) changes.push_back({name, key, std::move(before), std::move(after)});
        }
    };
    for (const SnapshotGpio& now : board) {
        auto then = saved_by_name.find(now.gpio);
        compare(now.gpio, then == saved_by_name.end() ? nullptr : then->second, &now);
    }
    for (const SnapshotGpio& then : saved)
        if (!board_by_name.count(then.gpio)) compare(then.gpio, &then, nullptr);
    return changes;
}

// Marks each register change whose changed bits all lie in mux fields of
// pins that changed function. A bit no such field holds (another pin's field
// whose change decodes to nothing, a companion field, a reserved bit) leaves
// the register to be shown raw.
void mark_decoded(SnapshotDiff& diff, const IomuxIndex& iomux) {
    std::unordered_map<std::string_view, uint32_t> explained;  // register name -> bits
    for (const PinChange& pin : diff.pins) {
        if (pin.gpio.empty()) continue;  // would match every register's first field
        for (const IomuxIndex::FieldAt& at : iomux.first_fields_starting_with(pin.gpio)) {
            // A field of width 4 at offset 8 gives ones 0xf and the mask 0xf00. Width 32 is
            // handled apart because shifting a 32-bit value by 32 is undefined. Masks of several
            // pins in one register are joined.
            const uint32_t ones = at.field->width >= 32 ? ~0u : (1u << at.field->width) - 1u;
            explained[at.reg->name] |= ones << at.field->offset;
        }
    }
    for (RegisterChange& r : diff.registers) {
        auto it = explained.find(r.name);
        // A register one side lacks is shown as such, whatever the pins say.
        r.decoded = it != explained.end() && r.saved && r.board && ((*r.saved ^ *r.board) & ~it->second) == 0;
    }
}

}  // namespace

namespace {

std::string word_or_missing(std::optional<uint32_t> word) {
    return word ? fmt::format("0x{:08x}", *word) : std::string("missing");
}

Json word_or_null(std::optional<uint32_t> word) { return word ? Json(*word) : Json(nullptr); }

}  // namespace

// Registers and pins are each compared in two passes: the board's list finds changed and new
// entries, then the saved list adds those the board lacks. Without an index no register is marked
// decoded, so diff_lines shows them all.
SnapshotDiff diff_snapshots(const BoardSnapshot& saved, const BoardSnapshot& board, const IomuxIndex* iomux) {
    SnapshotDiff diff;
    // Looked up by name: a saved file may list far more than the chip has.
    std::unordered_map<std::string_view, const SnapshotRegister*> saved_registers, board_registers;
    // The keys are views of names held in the two snapshots, so nothing is copied; both snapshots
    // outlive the maps.
    for (const SnapshotRegister& r : saved.registers) saved_registers.emplace(r.name, &r);
    for (const SnapshotRegister& r : board.registers) board_registers.emplace(r.name, &r);
    for (const SnapshotRegister& now : board.registers) {
        auto then = saved_registers.find(now.name);
        if (then == saved_registers.end())
            diff.registers.push_back({now.name, now.address, std::nullopt, now.value});
        else if (then->second->value != now.value)
            diff.registers.push_back({now.name, now.address, then->second->value, now.value});
    }
    for (const SnapshotRegister& then : saved.registers)
        if (!board_registers.contains(then.name))
            diff.registers.push_back({then.name, then.address, then.value, std::nullopt});

    std::unordered_map<std::string_view, const PinFunction*> saved_pins, board_pins;
    for (const PinFunction& p : saved.pins) saved_pins.emplace(p.pin, &p);
    for (const PinFunction& p : board.pins) board_pins.emplace(p.pin, &p);
    for (const PinFunction& now : board.pins) {
        auto then = saved_pins.find(now.pin);
        std::optional<std::string> before = then == saved_pins.end() ? std::nullopt : then->second->function;
        // A pin without a function and a pin not in the saved snapshot both give none in before.
        // The separate test for a missing pin keeps one that is new on the board and has no
        // function from passing as unchanged.
        if (then == saved_pins.end() || before != now.function)
            diff.pins.push_back({now.pin, now.gpio, before, now.function});
    }
    // A saved pin the board (and so the chip) does not have is a difference
    // too, never passed over in silence.
    for (const PinFunction& then : saved.pins)
        if (!board_pins.contains(then.pin)) diff.pins.push_back({then.pin, then.gpio, then.function, std::nullopt});
    diff.settings_compared = saved.gpios && board.gpios;
    if (diff.settings_compared) diff.settings = setting_changes(*saved.gpios, *board.gpios);
    // Has to come last, since it reads the finished pin list and sets the flag on the finished
    // register list.
    if (iomux) mark_decoded(diff, *iomux);
    return diff;
}

// Can return no lines for a diff that is not empty only if its register changes are all decoded
// and nothing else differs; mark_decoded sets that flag only on the strength of a listed pin
// change.
std::vector<std::string> diff_lines(const SnapshotDiff& diff) {
    std::vector<std::string> lines;
    for (const PinChange& p : diff.pins)
        lines.push_back(fmt::format("{}: {} \u2192 {}", p.pin, p.saved.value_or("-"), p.board.value_or("-")));
    for (const SettingChange& c : diff.settings)
        lines.push_back(fmt::format("{} {}: {} \u2192 {}", c.gpio, c.setting, c.saved.value_or("-"), c.board.value_or("-")));
    for (const RegisterChange& r : diff.registers)
        if (!r.decoded)
            lines.push_back(fmt::format("{} 0x{:08x}: {} \u2192 {}", r.name, r.address, word_or_missing(r.saved),
                                        word_or_missing(r.board)));
    return lines;
}

// Lists each register change, decoded or not, without the flag itself. A side that lacks a value
// is written as null, where the text form says "missing" or "-".
Json diff_json(const SnapshotDiff& diff) {
    Json registers = Json::array();
    for (const RegisterChange& r : diff.registers)
        registers.push_back({{"name", r.name}, {"address", r.address}, {"saved", word_or_null(r.saved)},
                             {"board", word_or_null(r.board)}});
    Json pins = Json::array();
    for (const PinChange& p : diff.pins)
        pins.push_back({{"pin", p.pin}, {"gpio", p.gpio}, {"saved", text_or_null(p.saved)}, {"board", text_or_null(p.board)}});
    Json settings = Json::array();
    for (const SettingChange& c : diff.settings)
        settings.push_back({{"gpio", c.gpio}, {"setting", c.setting}, {"saved", text_or_null(c.saved)},
                            {"board", text_or_null(c.board)}});
    return {{"registers", std::move(registers)}, {"pins", std::move(pins)}, {"settings", std::move(settings)}};
}

// Text that does not parse raises the same exception type as a document with wrong contents, so a
// caller can handle both in one place.
BoardSnapshot snapshot_from_text(std::string_view text) {
    std::optional<Json> doc = read_ordered_json(text);
    if (!doc) throw std::invalid_argument("the snapshot is not JSON");
    return snapshot_from_json(*doc);
}

}  // namespace lumaro
