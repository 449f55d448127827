#include "model/board_snapshot.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

#include <fmt/format.h>

#include "model/json_reader.h"
#include "model/ppr.h"
#include "model/ppr_iomux.h"

namespace lumaro {

namespace {

Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

std::string member_text(const Json& object, const char* key, const char* what) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) throw std::invalid_argument(fmt::format("{} has no text {}", what, key));
    return it->get<std::string>();
}

uint32_t member_word(const Json& object, const char* key, const char* what) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number_unsigned() || it->get<uint64_t>() > 0xffffffffu)
        throw std::invalid_argument(fmt::format("{} has no 32-bit {}", what, key));
    return it->get<uint32_t>();
}

const Json& member_list(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_array()) throw std::invalid_argument(fmt::format("the snapshot has no list {}", key));
    return *it;
}

}  // namespace

std::vector<PinFunction> pin_functions(PinPanelDS& pins, const IomuxIndex& iomux, const RegisterValues& values) {
    std::vector<std::size_t> rows(pins.size());
    std::iota(rows.begin(), rows.end(), std::size_t{0});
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
    return {{"chip", s.chip}, {"registers", std::move(registers)}, {"pins", std::move(pins)}};
}

BoardSnapshot snapshot_from_json(const Json& doc) {
    if (!doc.is_object()) throw std::invalid_argument("the snapshot is not a JSON object");
    BoardSnapshot s;
    s.chip = member_text(doc, "chip", "the snapshot");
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
    return s;
}

SnapshotDiff diff_snapshots(const BoardSnapshot& saved, const BoardSnapshot& board) {
    SnapshotDiff diff;
    auto saved_register = [&](const std::string& name) {
        return std::find_if(saved.registers.begin(), saved.registers.end(),
                            [&](const SnapshotRegister& r) { return r.name == name; });
    };
    for (const SnapshotRegister& now : board.registers) {
        auto then = saved_register(now.name);
        const uint32_t before = then == saved.registers.end() ? 0 : then->value;
        if (then == saved.registers.end() || before != now.value)
            diff.registers.push_back({now.name, now.address, before, now.value});
    }
    for (const SnapshotRegister& then : saved.registers) {
        auto now = std::find_if(board.registers.begin(), board.registers.end(),
                                [&](const SnapshotRegister& r) { return r.name == then.name; });
        if (now == board.registers.end()) diff.registers.push_back({then.name, then.address, then.value, 0});
    }
    for (const PinFunction& now : board.pins) {
        auto then = std::find_if(saved.pins.begin(), saved.pins.end(),
                                 [&](const PinFunction& p) { return p.pin == now.pin; });
        std::optional<std::string> before = then == saved.pins.end() ? std::nullopt : then->function;
        if (then == saved.pins.end() || before != now.function)
            diff.pins.push_back({now.pin, now.gpio, before, now.function});
    }
    return diff;
}

std::vector<std::string> diff_lines(const SnapshotDiff& diff) {
    std::vector<std::string> lines;
    for (const PinChange& p : diff.pins)
        lines.push_back(fmt::format("{}: {} \u2192 {}", p.pin, p.saved.value_or("-"), p.board.value_or("-")));
    for (const RegisterChange& r : diff.registers)
        lines.push_back(fmt::format("{} 0x{:08x}: 0x{:08x} \u2192 0x{:08x}", r.name, r.address, r.saved, r.board));
    return lines;
}

Json diff_json(const SnapshotDiff& diff) {
    Json registers = Json::array();
    for (const RegisterChange& r : diff.registers)
        registers.push_back({{"name", r.name}, {"address", r.address}, {"saved", r.saved}, {"board", r.board}});
    Json pins = Json::array();
    for (const PinChange& p : diff.pins)
        pins.push_back({{"pin", p.pin}, {"gpio", p.gpio}, {"saved", text_or_null(p.saved)}, {"board", text_or_null(p.board)}});
    return {{"registers", std::move(registers)}, {"pins", std::move(pins)}};
}

BoardSnapshot snapshot_from_text(std::string_view text) {
    std::optional<Json> doc = read_ordered_json(text);
    if (!doc) throw std::invalid_argument("the snapshot is not JSON");
    return snapshot_from_json(*doc);
}

}  // namespace lumaro
