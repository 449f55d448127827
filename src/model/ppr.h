#pragma once
// The tables a chip description is turned into when the chip is opened: its
// signals, its pins (with the Pin page's filters and sort order), the routes of
// the IOmux page, and the IO power domain of every GPIO. All are ordered tables
// of named rows with text columns; looking up a name that is not a row gives
// nothing. None of them has a lock: each is used by one thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/chip_doc.h"
#include "model/ppr_iomux.h"
#include "model/ppr_table.h"
#include "model/user_pattern.h"

namespace lumaro {

// The parts of a slash-separated list such as a pin's function names; an
// empty text has no parts, an empty part between two slashes is kept.
std::vector<std::string> split_slash(std::string_view text);

// One row per signal that has a mux field: its IP, pin, GPIO and how it is selected.
class SignalDS {
public:
    enum Column : std::size_t { COL_IP, COL_PIN, COL_GPIO, COL_IO, COL_OFF_WIDTH_VAL, COL_REG, COL_FIELD };
    static constexpr std::array<std::string_view, 7> kColumns{"ip", "pin", "gpio", "io", "off_width_val", "reg", "field"};

    SignalDS() = default;
    // Takes the whole chip description; anything but an object gives an empty
    // table. Signals whose field is empty are left out; when two IPs list the
    // same signal, the later IP's entry replaces the earlier one in place.
    // Throws std::runtime_error when "ip" or an IP's "map" is missing or a
    // signal entry is not six texts.
    explicit SignalDS(const ChipValue& chip);

    bool contains(std::string_view signal) const { return _rows.contains(signal); }
    // Nothing also for a column name that is not one of kColumns.
    std::optional<std::string> get_property(std::string_view signal, std::string_view column) const;
    // Throws std::invalid_argument when the signal's mux value (the last
    // element of off_width_val) is not a decimal integer.
    std::optional<MuxSelection> get_fun_reg_field_value(std::string_view signal) const;

    // A column without copying it; null when the signal is not a row.
    const std::string* property(std::string_view signal, Column column) const;
    // The mux value alone; throws as get_fun_reg_field_value does.
    std::optional<uint32_t> mux_value(std::string_view signal) const;

    std::size_t size() const { return _rows.size(); }
    const std::string& name(std::size_t row) const { return _rows.name(row); }
    const std::array<std::string, 7>& columns(std::size_t row) const { return _rows.columns(row); }

private:
    friend class PinPanelDS;  // reads the parsed mux values without the throwing path

    OrderedTable<7> _rows;
    std::vector<std::optional<uint32_t>> _mux;  // per row; nothing when not a decimal integer
};

// The Pin page has one grid column per mux value 0 to 15. A function with a
// larger mux value has no column to stand in, so it is not shown (it still
// counts for the filters), and a route to it colours nothing.
inline constexpr std::size_t kPinFunctionCount = 16;

enum class RouteMark : uint8_t { none, routed, collision };

// One Pin page grid row. The texts point into the pin table and stay valid
// until the table is changed or destroyed.
struct PinCells {
    std::string_view pin;
    std::string_view gpio;
    // The function selected by each mux value; when two share one, the later wins.
    std::array<std::string_view, kPinFunctionCount> functions{};
    // Cells of routed functions: routed with one route, collision with more.
    std::array<RouteMark, kPinFunctionCount> marks{};
};

// One row per usable pin (type 0 or 4 with at least one known function), plus
// the Pin page's filters, filter text and sort keys.
class PinPanelDS {
public:
    enum Column : std::size_t { COL_FUNCTIONS, COL_TO, COL_GPIO };
    static constexpr std::array<std::string_view, 3> kColumns{"functions", "to", "gpio"};
    static constexpr std::string_view FILTER_ROUTED = "routed";
    static constexpr std::string_view FILTER_COLLISION = "collision";
    static constexpr std::string_view SORT_PIN = "pin";
    static constexpr std::string_view SORT_GPIO = "gpio";

    // route_map: an object whose member names are routed functions. Without a
    // signal table every listed function is kept. The signal table must
    // outlive this table. An empty table when the chip description or the
    // route map is not an object. Throws std::runtime_error when "pin" is
    // missing, a pin has no integer "type", or a pin of type 0 or 4 has no
    // "name" text.
    PinPanelDS(const ChipValue& chip, const ChipValue& route_map, const SignalDS* signals);
    ~PinPanelDS();
    PinPanelDS(PinPanelDS&&) noexcept;
    PinPanelDS& operator=(PinPanelDS&&) noexcept;

    // The iteration: indexes of the rows that pass the filters and the filter
    // text, in sort order (equal keys keep table order). Empty while the filter
    // text is not a valid pattern.
    std::vector<std::size_t> view() const;
    // The same rows as (pin name, [functions, to, gpio]) copies.
    std::vector<std::pair<std::string, std::array<std::string, 3>>> items() const;

    void add_filter(std::string_view criterion);
    void del_filter(std::string_view criterion);
    // A case-insensitive pattern: matched at the start of the pin's GPIO
    // function when the text begins with "gpio", searched anywhere in its
    // peripheral functions otherwise.
    void set_filter_text(std::string_view text);
    void add_sort(std::string_view key);
    void del_sort(std::string_view key);
    const std::vector<std::string>& filters() const { return _filters; }
    const std::string& filter_text() const { return _filter_text; }
    const std::vector<std::string>& sort_keys() const { return _sort_keys; }
    // False while the filter text is not a valid pattern.
    bool filter_text_valid() const;
    // Why the last view() shows no row although the filter text is valid:
    // the pattern needed more than a match may take. None otherwise.
    const std::optional<std::string>& filter_problem() const { return _filter_problem; }

    std::optional<std::string> get_property(std::string_view pin, std::string_view column) const;
    void clear_route();
    // Appends the function to the pin's routes; false when the pin is not a
    // row or the function is already routed there.
    bool add_route(std::string_view pin, std::string_view function);
    // As the signal table answers; nothing without a signal table.
    std::optional<MuxSelection> get_fun_reg_field_value(std::string_view function) const;

    std::size_t size() const { return _rows.size(); }
    const std::string& name(std::size_t row) const { return _rows.name(row); }
    const std::array<std::string, 3>& columns(std::size_t row) const { return _rows.columns(row); }
    std::optional<std::size_t> index_of(std::string_view pin) const { return _rows.index_of(pin); }
    const SignalDS* signals() const { return _signals; }

    // What the grid shows for a row. Throws std::invalid_argument when a
    // function's or route's mux value is not a decimal integer.
    PinCells cells(std::size_t row) const;

    // The routes a board read gives the rows shown (indexes from view()): every
    // route is cleared, then for each row the first register, in table order,
    // with a field whose name begins with the row's GPIO name decides, if its
    // field value selects one of the row's function cells; otherwise the next
    // such register is tried. A row with an empty GPIO name would match every
    // register's first field, so it gets no route. A register the read has no
    // value for is passed over. Returns, per given row, the mux value of the
    // function routed, or nothing.
    std::vector<std::optional<uint32_t>> apply_board_read(const std::vector<std::size_t>& rows,
                                                          const RegisterValues& values,
                                                          const IomuxIndex& iomux);

private:
    static constexpr int64_t kNoMux = -1;   // no signal table, or not a row of it
    static constexpr int64_t kBadMux = -2;  // mux value text is not a decimal integer

    struct Functions {
        std::vector<std::string> names;  // the functions column, split
        std::vector<int64_t> mux;        // per name: mux value, kNoMux or kBadMux
        std::vector<std::string> routes; // the to column, split
        int gpio_function = -1;          // the last name that begins with "gpio"
        int peripheral_count = 0;        // names that do not begin with "gpio"
    };

    int64_t mux_of(std::string_view function) const;
    bool passes_text(const Functions& f) const;

    OrderedTable<3> _rows;
    std::vector<Functions> _functions;  // per row
    const SignalDS* _signals = nullptr;
    std::vector<std::string> _filters;
    std::string _filter_text;
    std::vector<std::string> _sort_keys;
    std::unique_ptr<UserPattern> _pattern;  // compiled filter text; null when empty or invalid
    bool _filter_anchored = false;          // a GPIO name: matched at the start of the GPIO function
    mutable std::optional<std::string> _filter_problem;
};

// The IO power domain that supplies each GPIO (by GPIO member name).
class PowerDS {
public:
    PowerDS() = default;
    // Takes the chip description's "power_domain"; anything but an object gives
    // an empty lookup. The domains of "vccio_key" come first, then those of
    // "pmuio_key"; a GPIO listed by two domains belongs to the later one.
    // Throws std::runtime_error when a key list is missing or a listed domain
    // has no record or no "gpio" list.
    explicit PowerDS(const ChipValue& power_domain);

    std::optional<std::string> get_power_io(std::string_view gpio) const;
    std::size_t size() const { return _domain_of.size(); }

private:
    TextMap<std::string> _domain_of;
};

// The signals routed on the IOmux page, in the order they were routed, with six
// property texts each; lookups about a signal go to the signal table.
class RoutePanelDS {
public:
    enum Column : std::size_t { COL_PULL, COL_STRENGTH, COL_SLEW, COL_SCHMITT, COL_DIR, COL_LEVEL };
    static constexpr std::array<std::string_view, 6> kColumns{"pull", "strength", "slew", "schmitt", "dir", "level"};

    // route_map: routed signal name -> its six property texts in column order.
    // Anything but an object gives an empty table. Throws std::runtime_error
    // when a member is not six texts. Both tables, when given, must outlive
    // this one.
    RoutePanelDS(const ChipValue& route_map, const SignalDS* signals, const PowerDS* power);

    std::size_t size() const { return _rows.size(); }
    const std::string& name(std::size_t row) const { return _rows.name(row); }
    const std::array<std::string, 6>& columns(std::size_t row) const { return _rows.columns(row); }
    // The iteration: (routed signal, [six property texts]) in row order.
    std::vector<std::pair<std::string, std::array<std::string, 6>>> items() const;
    bool contains(std::string_view signal) const { return _rows.contains(signal); }

    // Routes the signal with six empty texts, unless it is routed already.
    void set_property(std::string_view to);
    void del_property(std::string_view route);
    void clear();

    // Answered by the signal table whether or not the signal is routed; nothing
    // without a signal table or for a signal it lacks.
    std::optional<std::string> get_fun_ip(std::string_view signal) const;
    std::optional<std::string> get_fun_pin(std::string_view signal) const;
    std::optional<std::string> get_fun_gpio(std::string_view signal) const;
    std::optional<MuxSelection> get_fun_reg_field_value(std::string_view signal) const;
    // The routed signals, in row order, that the signal table puts on the pin.
    std::vector<std::string> get_exist_route(std::string_view pin) const;

    const SignalDS* signals() const { return _signals; }
    const PowerDS* power() const { return _power; }

private:
    std::optional<std::string> signal_property(std::string_view signal, SignalDS::Column column) const;

    OrderedTable<6> _rows;
    const SignalDS* _signals = nullptr;
    const PowerDS* _power = nullptr;
};

}  // namespace lumaro
