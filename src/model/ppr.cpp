/*
 * Turns a parsed chip description into lookup tables for signals, pins, power domains and routes.
 * SignalDS holds the signals that have a mux field, with their mux numbers. PinPanelDS and
 * RoutePanelDS keep a plain pointer to it, which may be null and otherwise must stay valid as long
 * as they are used. The constructors take a value that is not an object as an empty table, but
 * throw when an object lacks what they need. Filters and sort keys of the pin table take effect
 * when view() is called, and a board read clears every route before it sets new ones.
 */
#include "model/ppr.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "model/ascii.h"
#include "model/gpio_names.h"
#include "model/log.h"
#include "model/setting_record.h"

namespace lumaro {

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock does not follow changes of the system time, so a duration cannot come out
// negative.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Marked as never returning, so a constructor can use an iterator right after the test that would
// have thrown. As the throw leaves the constructor, a half-filled table never reaches a caller.
[[noreturn]] void bad_chip(std::string what) { throw std::runtime_error(std::move(what)); }

// Undoes split_slash for names that hold no slash themselves. An empty list gives an empty text.
std::string join_slash(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '/';
        out += parts[i];
    }
    return out;
}

bool contains_gpio_any_case(std::string_view text) {
    static constexpr std::string_view kGpio = "gpio";
    if (text.size() < kGpio.size()) return false;
    // The name test is tried from each position, so a GPIO name inside a longer text is found too.
    for (std::size_t i = 0; i + kGpio.size() <= text.size(); ++i)
        if (is_gpio_function_name(text.substr(i))) return true;
    return false;
}

// The last comma-separated element of off_width_val, as a decimal number.
std::optional<uint32_t> parse_mux_value(std::string_view off_width_val) {
    // "8,4,2" leaves "2"; without a comma the whole text is taken.
    std::size_t comma = off_width_val.rfind(',');
    std::string_view text = comma == std::string_view::npos ? off_width_val : off_width_val.substr(comma + 1);
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    // Also the case for "8,4,", where nothing follows the last comma.
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        // Tested after each digit, so value never exceeds ten times UINT32_MAX plus nine and
        // cannot overflow 64 bits, however long the text is.
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

}  // namespace

// Empty parts are kept: "a//b" gives "a", "" and "b", and "a/" gives "a" and "". Only an empty
// text gives no parts.
std::vector<std::string> split_slash(std::string_view text) {
    std::vector<std::string> parts;
    if (text.empty()) return parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = text.find('/', start);
        // For the last part slash is npos; the length is then larger than what is left, and substr
        // stops at the end of the text.
        parts.emplace_back(text.substr(start, slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return parts;
}

// ---------------------------------------------------------------- SignalDS

SignalDS::SignalDS(const ChipValue& chip) {
    auto start = Clock::now();
    if (chip.is_object()) {
        auto ip = chip.find("ip");
        if (ip == chip.end() || !ip->is_object()) bad_chip("the chip description has no ip object");
        // A first pass that only counts, to reserve the space once. It passes over malformed
        // records, as the second pass reports them by name.
        std::size_t listed = 0;
        for (const auto& [ip_name, record] : ip->items())
            if (auto map = record.is_object() ? record.find("map") : record.end(); map != record.end() && map->is_object())
                listed += map->size();
        _rows.reserve(listed);
        for (const auto& [ip_name, record] : ip->items()) {
            auto map = record.is_object() ? record.find("map") : record.end();
            if (!record.is_object() || map == record.end() || !map->is_object())
                bad_chip(fmt::format("ip {} has no map object", ip_name));
            for (const auto& [signal, entry] : map->items()) {
                if (!entry.is_array() || entry.size() != 6 ||
                    !std::all_of(entry.begin(), entry.end(), [](const ChipValue& e) { return e.is_string(); }))
                    bad_chip(fmt::format("signal {} of ip {} is not six texts", signal, ip_name));
                // An entry whose sixth text is empty gets no row, so it adds nothing that
                // property() or mux_value() could find.
                const auto& field = entry[5].get<std::string>();
                if (field.empty()) continue;
                // The row starts with the peripheral's name, the key one level up, followed by the
                // six texts in their given order.
                _rows.put(signal, {ip_name, entry[0].get<std::string>(), entry[1].get<std::string>(),
                                   entry[2].get<std::string>(), entry[3].get<std::string>(),
                                   entry[4].get<std::string>(), field});
            }
        }
        // Done after all rows are in, so that _mux[i] belongs to row i. A text that is no number
        // becomes an empty entry and does not stop the loading; mux_value throws when that signal
        // is asked for.
        _mux.reserve(_rows.size());
        for (std::size_t i = 0; i < _rows.size(); ++i)
            _mux.push_back(parse_mux_value(_rows.columns(i)[COL_OFF_WIDTH_VAL]));
    }
    LOG_DEBUG("SignalDS elapsed:{}", seconds_since(start));
}

// Returns a pointer into the table, not a copy; null means the signal is unknown.
const std::string* SignalDS::property(std::string_view signal, Column column) const {
    const auto* row = _rows.find(signal);
    return row ? &(*row)[column] : nullptr;
}

std::optional<std::string> SignalDS::get_property(std::string_view signal, std::string_view column) const {
    auto col = column_index(kColumns, column);
    if (!col) return std::nullopt;
    const std::string* text = property(signal, static_cast<Column>(*col));
    if (!text) return std::nullopt;
    return *text;
}

// Tells two cases apart: an unknown signal gives nullopt, while a known one whose text is no
// decimal number throws and quotes that text.
std::optional<uint32_t> SignalDS::mux_value(std::string_view signal) const {
    auto row = _rows.index_of(signal);
    if (!row) return std::nullopt;
    if (!_mux[*row])
        throw std::invalid_argument(fmt::format("mux value of {} is not a decimal integer: {}", signal,
                                                _rows.columns(*row)[COL_OFF_WIDTH_VAL]));
    return _mux[*row];
}

std::optional<MuxSelection> SignalDS::get_fun_reg_field_value(std::string_view signal) const {
    auto value = mux_value(signal);
    if (!value) return std::nullopt;
    // The row must exist, as mux_value has just found the same signal.
    const auto& row = *_rows.find(signal);
    return MuxSelection{row[COL_REG], row[COL_FIELD], *value};
}

// ---------------------------------------------------------------- PinPanelDS

PinPanelDS::~PinPanelDS() = default;
// Defaulted where UserPattern is a complete type, as destroying or replacing the unique_ptr to it
// requires. The moved panel still points to the same SignalDS.
PinPanelDS::PinPanelDS(PinPanelDS&&) noexcept = default;
PinPanelDS& PinPanelDS::operator=(PinPanelDS&&) noexcept = default;

// Does not throw as mux_value does: a text that is no number becomes kBadMux, so one such signal
// does not stop the panel from being built. cells() throws for it once the pin is shown.
int64_t PinPanelDS::mux_of(std::string_view function) const {
    if (!_signals) return kNoMux;
    auto row = _signals->_rows.index_of(function);
    if (!row) return kNoMux;
    const auto& mux = _signals->_mux[*row];
    return mux ? static_cast<int64_t>(*mux) : kBadMux;
}

PinPanelDS::PinPanelDS(const ChipValue& chip, const ChipValue& route_map, const SignalDS* signals) : _signals(signals) {
    auto start = Clock::now();
    if (chip.is_object() && route_map.is_object()) {
        auto pins = chip.find("pin");
        if (pins == chip.end() || !pins->is_object()) bad_chip("the chip description has no pin object");
        // Collected once, so each function of each pin needs a single lookup below.
        std::unordered_set<std::string, TextHash, std::equal_to<>> routed;
        for (const auto& [name, value] : route_map.items()) routed.insert(name);
        _rows.reserve(pins->size());
        _functions.reserve(pins->size());

        for (const auto& [pin, record] : pins->items()) {
            auto type = record.is_object() ? record.find("type") : record.end();
            if (!record.is_object() || type == record.end() || !type->is_number_integer())
                bad_chip(fmt::format("pin {} has no integer type", pin));
            auto kind = type->get<int64_t>();
            // Only types 0 and 4 become rows. The name is checked after this, so a pin of another
            // type may lack one.
            if (kind != 0 && kind != 4) continue;
            auto name = record.find("name");
            if (name == record.end() || !name->is_string()) bad_chip(fmt::format("pin {} has no name text", pin));

            Functions f;
            f.names = split_slash(name->get<std::string>());
            // Functions the signal table does not know are dropped; without a table all are kept.
            // A pin left with no function gets no row.
            if (_signals)
                std::erase_if(f.names, [this](const std::string& fn) { return !_signals->contains(fn); });
            if (f.names.empty()) continue;

            std::string gpio;
            // mux gets one entry per name, so both lists share an index. gpio_function ends as the
            // index of the last GPIO function, and peripheral_count counts the others. The GPIO
            // name comes from the first function that yields a non-empty one, and routes keep the
            // order of the functions.
            for (std::size_t i = 0; i < f.names.size(); ++i) {
                const std::string& fn = f.names[i];
                f.mux.push_back(mux_of(fn));
                if (is_gpio_function_name(fn))
                    f.gpio_function = static_cast<int>(i);
                else
                    ++f.peripheral_count;
                if (gpio.empty() && contains_gpio_any_case(fn)) gpio = gpio_member_name(fn);
                if (routed.contains(fn)) f.routes.push_back(fn);
            }
            // put can return a row that already exists, whose functions are then replaced.
            // _functions must keep the order and length of _rows, as both are read with one index.
            std::size_t row = _rows.put(pin, {join_slash(f.names), join_slash(f.routes), std::move(gpio)});
            if (row < _functions.size())
                _functions[row] = std::move(f);
            else
                _functions.push_back(std::move(f));
        }
    }
    LOG_DEBUG("PinDS elapsed:{}", seconds_since(start));
}

void PinPanelDS::add_filter(std::string_view criterion) {
    if (std::find(_filters.begin(), _filters.end(), criterion) == _filters.end()) _filters.emplace_back(criterion);
}

void PinPanelDS::del_filter(std::string_view criterion) { std::erase(_filters, criterion); }

// The order of adding is the order of weight in view(): the first key decides, later ones break
// ties. Adding a key again leaves it in its old place.
void PinPanelDS::add_sort(std::string_view key) {
    if (std::find(_sort_keys.begin(), _sort_keys.end(), key) == _sort_keys.end()) _sort_keys.emplace_back(key);
}

void PinPanelDS::del_sort(std::string_view key) { std::erase(_sort_keys, key); }

void PinPanelDS::set_filter_text(std::string_view text) {
    _filter_text = text;
    // The old pattern goes before the new one is tried, so a text that is no valid pattern leaves
    // _pattern null. A non-empty text with a null pattern is what filter_text_valid() reports.
    _pattern.reset();
    _filter_problem.reset();
    // A text the GPIO name test accepts is matched from the start and against a pin's GPIO
    // function only. Other texts may match anywhere in a peripheral function.
    _filter_anchored = is_gpio_function_name(text);
    if (text.empty()) return;
    try {
        _pattern = std::make_unique<UserPattern>(
            text, _filter_anchored ? UserPattern::Anchor::start : UserPattern::Anchor::anywhere);
    } catch (const PatternError&) {
        // Not a valid pattern: no row passes.
    }
}

bool PinPanelDS::filter_text_valid() const { return _filter_text.empty() || _pattern != nullptr; }

bool PinPanelDS::passes_text(const Functions& f) const {
    // _pattern must be set, which view() makes sure of. A pin without a GPIO function does not
    // pass an anchored text.
    if (_filter_anchored)
        return f.gpio_function >= 0 && _pattern->matches(f.names[static_cast<std::size_t>(f.gpio_function)]);
    // A text for peripheral functions passes only pins that offer at least two of them, even if a
    // single one would match.
    if (f.peripheral_count < 2) return false;
    for (const auto& fn : f.names)
        if (!is_gpio_function_name(fn) && _pattern->matches(fn)) return true;
    return false;
}

namespace {

// The peripheral signal a routed function carries, whichever of its mux
// options it is: "UART2_TX_M1" and "uart2_tx_m0" are both "uart2_tx".
std::string signal_of(std::string_view function) {
    std::string lower = ascii_lower(function);
    // The last "_m" counts, and digits must follow it up to the end. "spi1_miso_m0" becomes
    // "spi1_miso", while "spi1_miso" stays whole because "iso" is no number.
    const std::size_t cut = lower.rfind("_m");
    if (cut != std::string::npos && cut + 2 < lower.size() &&
        std::all_of(lower.begin() + static_cast<std::ptrdiff_t>(cut) + 2, lower.end(),
                    [](char c) { return c >= '0' && c <= '9'; }))
        lower.resize(cut);
    return lower;
}

}  // namespace

std::vector<std::size_t> PinPanelDS::view() const {
    auto has = [this](std::string_view c) { return std::find(_filters.begin(), _filters.end(), c) != _filters.end(); };
    const bool routed = has(FILTER_ROUTED);
    const bool collision = has(FILTER_COLLISION);
    const bool text = !_filter_text.empty();
    // From here on a filter text implies a pattern, which passes_text relies on.
    if (text && !_pattern) return {};

    // After a board read every pin routes the function it selects, most of
    // them their GPIO: a pin counts as routed only for a peripheral function,
    // and a collision is a pin with two routes or a signal routed to two pins.
    auto peripheral = [](const std::string& fn) { return !is_gpio_function_name(fn); };
    std::unordered_map<std::string, int> pins_per_signal;
    // Counted over all pins, so the other filters cannot hide one half of a collision. UART2_TX_M0
    // on one pin and UART2_TX_M1 on another give uart2_tx a count of 2, and both pins collide.
    if (collision)
        for (const Functions& f : _functions)
            for (const std::string& route : f.routes)
                if (peripheral(route)) ++pins_per_signal[signal_of(route)];
    auto collides = [&](const Functions& f) {
        // Two routes on one pin collide even if one is its GPIO function; the count per signal
        // looks at peripheral functions only.
        if (f.routes.size() > 1) return true;
        return std::any_of(f.routes.begin(), f.routes.end(),
                           [&](const std::string& r) { return peripheral(r) && pins_per_signal[signal_of(r)] > 1; });
    };

    std::vector<std::size_t> rows;
    rows.reserve(_rows.size());
    // Describes the latest matching only, so a problem from an earlier call does not linger.
    _filter_problem.reset();
    try {
        for (std::size_t i = 0; i < _rows.size(); ++i) {
            const Functions& f = _functions[i];
            // A row must pass every filter that is on. The pattern is tried last, and so only on
            // rows the others let through.
            if (routed && std::none_of(f.routes.begin(), f.routes.end(), peripheral)) continue;
            if (collision && !collides(f)) continue;
            if (text && !passes_text(f)) continue;
            rows.push_back(i);
        }
    } catch (const PatternError& e) {
        // Some rows would be a guess: none are shown, and the page says why.
        _filter_problem = e.reason();
        return {};
    }

    // Keys resolved once: -1 is the pin name, otherwise a column.
    std::vector<int> keys;
    for (const auto& k : _sort_keys) {
        if (k == SORT_PIN) keys.push_back(-1);
        else if (k == SORT_GPIO) keys.push_back(COL_GPIO);
    }
    if (!keys.empty() && !rows.empty()) {
        auto text_of = [this](std::size_t row, int key) -> const std::string& {
            return key < 0 ? _rows.name(row) : _rows.columns(row)[static_cast<std::size_t>(key)];
        };
        // std::string compares by unsigned character codes: "p10" < "p2", "" first.
        std::stable_sort(rows.begin(), rows.end(), [&](std::size_t a, std::size_t b) {
            for (int key : keys) {
                int c = text_of(a, key).compare(text_of(b, key));
                if (c != 0) return c < 0;
            }
            // Equal in all keys: the stable sort keeps such rows in table order.
            return false;
        });
    }
    return rows;
}

std::vector<std::pair<std::string, std::array<std::string, 3>>> PinPanelDS::items() const {
    std::vector<std::pair<std::string, std::array<std::string, 3>>> out;
    for (std::size_t row : view()) out.emplace_back(_rows.name(row), _rows.columns(row));
    return out;
}

std::optional<std::string> PinPanelDS::get_property(std::string_view pin, std::string_view column) const {
    auto col = column_index(kColumns, column);
    const auto* row = _rows.find(pin);
    if (!col || !row) return std::nullopt;
    return (*row)[*col];
}

// Routes are held twice, as a list in _functions and as joined text in COL_TO, and both must
// change together.
void PinPanelDS::clear_route() {
    for (std::size_t i = 0; i < _rows.size(); ++i) {
        _functions[i].routes.clear();
        _rows.columns(i)[COL_TO].clear();
    }
}

// False means nothing was changed: the pin is unknown or has this route already. The function is
// not compared with those the pin offers.
bool PinPanelDS::add_route(std::string_view pin, std::string_view function) {
    auto row = _rows.index_of(pin);
    if (!row) return false;
    auto& routes = _functions[*row].routes;
    if (std::find(routes.begin(), routes.end(), function) != routes.end()) return false;
    routes.emplace_back(function);
    _rows.columns(*row)[COL_TO] = join_slash(routes);
    return true;
}

std::optional<MuxSelection> PinPanelDS::get_fun_reg_field_value(std::string_view function) const {
    if (!_signals) return std::nullopt;
    return _signals->get_fun_reg_field_value(function);
}

PinCells PinPanelDS::cells(std::size_t row) const {
    PinCells cells;
    cells.pin = _rows.name(row);
    cells.gpio = _rows.columns(row)[COL_GPIO];
    const Functions& f = _functions[row];
    // Gives the column of a mux number, or -1 outside 0 to kPinFunctionCount - 1. mux_of returns
    // kBadMux only when there is a signal table, so _signals is not null in that branch.
    auto column_of = [this](std::string_view function, int64_t mux) -> int64_t {
        if (mux == kBadMux) _signals->mux_value(function);  // throws with the signal's text
        return mux >= 0 && mux < static_cast<int64_t>(kPinFunctionCount) ? mux : -1;
    };
    // If two functions of the pin have the same number, the later one takes the cell.
    for (std::size_t i = 0; i < f.names.size(); ++i)
        if (int64_t c = column_of(f.names[i], f.mux[i]); c >= 0) cells.functions[static_cast<std::size_t>(c)] = f.names[i];
    if (!f.routes.empty()) {
        // Looks at this pin's routes alone. A signal routed to two pins, which view() also counts
        // as a collision, is marked as routed here.
        RouteMark mark = f.routes.size() > 1 ? RouteMark::collision : RouteMark::routed;
        for (const auto& route : f.routes)
            if (int64_t c = column_of(route, mux_of(route)); c >= 0) cells.marks[static_cast<std::size_t>(c)] = mark;
    }
    return cells;
}

std::vector<std::optional<uint32_t>> PinPanelDS::apply_board_read(const std::vector<std::size_t>& rows,
                                                                  const RegisterValues& values,
                                                                  const IomuxIndex& iomux) {
    // Clears the routes of all pins, also of those not in rows, so that the table afterwards shows
    // this read alone.
    clear_route();
    // found[k] belongs to rows[k]. It stays empty if the pin has no GPIO name or no field gave one
    // of its functions.
    std::vector<std::optional<uint32_t>> found(rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
        std::size_t row = rows[k];
        const std::string& gpio = _rows.columns(row)[COL_GPIO];
        if (gpio.empty()) continue;
        PinCells shown = cells(row);
        // The fields are tried in turn and the first whose value names a function of the pin wins.
        // A register without a value, or a number without a function, passes the turn to the next
        // field.
        for (const auto& [reg, field] : iomux.first_fields_starting_with(gpio)) {
            std::optional<uint32_t> word = values.get(reg->name);
            if (!word) continue;
            // With offset 8 and a mask of 0xF, the word 0x0320 gives 3.
            uint32_t value = (*word >> field->offset) & field_mask(field->width);
            // The range is tested first, because value is used as an index right after it.
            if (value >= kPinFunctionCount || shown.functions[value].empty()) continue;
            add_route(_rows.name(row), std::string(shown.functions[value]));
            found[k] = value;
            break;
        }
    }
    return found;
}

// ---------------------------------------------------------------- PowerDS

PowerDS::PowerDS(const ChipValue& power_domain) {
    auto start = Clock::now();
    if (power_domain.is_object()) {
        // Each list names further keys of the same object, where the domains' records stand. Both
        // lists must be present, though either may be empty.
        for (const char* key : {"vccio_key", "pmuio_key"}) {
            auto list = power_domain.find(key);
            if (list == power_domain.end() || !list->is_array()) bad_chip(fmt::format("power_domain has no {} list", key));
            for (const ChipValue& domain : *list) {
                if (!domain.is_string()) bad_chip(fmt::format("power_domain {} holds a name that is not a text", key));
                const auto& name = domain.get<std::string>();
                auto record = power_domain.find(name);
                // The order of the tests below matters: gpios may be compared with record->end()
                // only once record is known to be an object, since otherwise it is an iterator of
                // a different value.
                auto gpios = record != power_domain.end() && record->is_object() ? record->find("gpio") : power_domain.end();
                if (record == power_domain.end() || !record->is_object() || gpios == record->end() || !gpios->is_array())
                    bad_chip(fmt::format("power domain {} has no gpio list", name));
                for (const ChipValue& gpio : *gpios) {
                    if (!gpio.is_string()) bad_chip(fmt::format("power domain {} lists a gpio that is not a text", name));
                    // A GPIO listed by two domains ends up in the one read last, so a domain from
                    // pmuio_key wins over one from vccio_key.
                    _domain_of.insert_or_assign(gpio.get<std::string>(), name);
                }
            }
        }
    }
    LOG_DEBUG("PowerDS elapsed:{}", seconds_since(start));
}

std::optional<std::string> PowerDS::get_power_io(std::string_view gpio) const {
    auto it = _domain_of.find(gpio);
    if (it == _domain_of.end()) return std::nullopt;
    return it->second;
}

// ---------------------------------------------------------------- RoutePanelDS

RoutePanelDS::RoutePanelDS(const ChipValue& route_map, const SignalDS* signals, const PowerDS* power)
    : _signals(signals), _power(power) {
    auto start = Clock::now();
    if (route_map.is_object()) {
        for (const auto& [route, props] : route_map.items()) {
            // The count is tested against kColumns while the array below has six places, so the
            // two sizes must agree.
            if (!props.is_array() || props.size() != kColumns.size() ||
                !std::all_of(props.begin(), props.end(), [](const ChipValue& p) { return p.is_string(); }))
                bad_chip(fmt::format("route {} does not have six property texts", route));
            std::array<std::string, 6> columns;
            for (std::size_t i = 0; i < columns.size(); ++i) columns[i] = props[i].get<std::string>();
            _rows.put(route, std::move(columns));
        }
    }
    LOG_DEBUG("RouteDS elapsed:{}", seconds_since(start));
}

// Unlike PinPanelDS::items(), this returns every row, in table order and without filters.
std::vector<std::pair<std::string, std::array<std::string, 6>>> RoutePanelDS::items() const {
    std::vector<std::pair<std::string, std::array<std::string, 6>>> out;
    out.reserve(_rows.size());
    for (std::size_t i = 0; i < _rows.size(); ++i) out.emplace_back(_rows.name(i), _rows.columns(i));
    return out;
}

void RoutePanelDS::set_property(std::string_view to) { _rows.add(to); }
void RoutePanelDS::del_property(std::string_view route) { _rows.erase(route); }
void RoutePanelDS::clear() { _rows.clear(); }

// Serves the three getters below. The answer comes from the signal table, not from the route's own
// six texts; a missing table and an unknown signal both give nullopt.
std::optional<std::string> RoutePanelDS::signal_property(std::string_view signal, SignalDS::Column column) const {
    if (!_signals) return std::nullopt;
    const std::string* text = _signals->property(signal, column);
    if (!text) return std::nullopt;
    return *text;
}

std::optional<std::string> RoutePanelDS::get_fun_ip(std::string_view signal) const {
    return signal_property(signal, SignalDS::COL_IP);
}
std::optional<std::string> RoutePanelDS::get_fun_pin(std::string_view signal) const {
    return signal_property(signal, SignalDS::COL_PIN);
}
std::optional<std::string> RoutePanelDS::get_fun_gpio(std::string_view signal) const {
    return signal_property(signal, SignalDS::COL_GPIO);
}

// Throws, through mux_value, for a signal whose mux text is no decimal number.
std::optional<MuxSelection> RoutePanelDS::get_fun_reg_field_value(std::string_view signal) const {
    if (!_signals) return std::nullopt;
    return _signals->get_fun_reg_field_value(signal);
}

std::vector<std::string> RoutePanelDS::get_exist_route(std::string_view pin) const {
    std::vector<std::string> out;
    if (!_signals) return out;
    // Walks all routes and compares the pin the signal table gives for each. A route that is no
    // known signal has no pin there and is passed over.
    for (const auto& route : _rows.names()) {
        const std::string* route_pin = _signals->property(route, SignalDS::COL_PIN);
        if (route_pin && *route_pin == pin) out.push_back(route);
    }
    return out;
}

}  // namespace lumaro
