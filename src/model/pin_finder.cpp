/*
 * Lists the pins whose ball, GPIO name or functions match a pattern, in natural ball order. The
 * constructor copies what it needs from the pin table and sorts it once; each search then walks
 * that copy in order and returns copies of the pins that matched, with the matching texts
 * attached. Searches leave the stored list unchanged. The comparison helpers build on one another,
 * from digit runs and letters up to whole balls, and ball_less settles their ties.
 */
#include "model/pin_finder.h"

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "model/ascii.h"
#include "model/gpio_names.h"
#include "model/ppr.h"

namespace lumaro {

namespace {

// Plain ASCII tests, independent of the locale and defined for negative char values, which the
// <cctype> functions are not.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Two runs of digits by value, whatever their leading zeros and length.
int compare_numbers(std::string_view a, std::string_view b) {
    auto strip = [](std::string_view s) {
        while (s.size() > 1 && s.front() == '0') s.remove_prefix(1);
        // One digit is always kept, so "0" and "000" both become "0" and compare equal.
        return s;
    };
    a = strip(a);
    b = strip(b);
    // Without leading zeros the longer run is the larger number, and equal lengths compare as
    // text. Nothing is converted, so no length can overflow: "0010" against "9" is "10" against
    // "9", two digits against one.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int compare_letters(std::string_view a, std::string_view b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return static_cast<unsigned char>(upper(a[i])) < static_cast<unsigned char>(upper(b[i])) ? -1 : 1;
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// A grid ball's row letters and column number; nothing for any other name.
struct GridBall {
    std::string_view row;
    std::string_view column;
};

// "AA12" gives row "AA" and column "12"; "AA", "12" and "A1B" give nothing. Both parts are views
// into ball, which must outlive them.
std::optional<GridBall> grid_ball(std::string_view ball) {
    std::size_t letters = 0;
    while (letters < ball.size() && is_letter(ball[letters])) ++letters;
    if (letters == 0 || letters == ball.size()) return std::nullopt;
    for (std::size_t i = letters; i < ball.size(); ++i)
        if (!is_digit(ball[i])) return std::nullopt;
    return GridBall{ball.substr(0, letters), ball.substr(letters)};
}

// Runs of digits by value, everything else character by character without case.
int natural_compare(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // Only two digit runs compare by value: "IO2" comes before "IO10" because 2 < 10. A digit
        // facing another character is compared as a character below.
        if (is_digit(a[i]) && is_digit(b[j])) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && is_digit(a[ei])) ++ei;
            while (ej < b.size() && is_digit(b[ej])) ++ej;
            if (int c = compare_numbers(a.substr(i, ei - i), b.substr(j, ej - j)); c != 0) return c;
            i = ei;
            j = ej;
            continue;
        }
        if (upper(a[i]) != upper(b[j]))
            return static_cast<unsigned char>(upper(a[i])) < static_cast<unsigned char>(upper(b[j])) ? -1 : 1;
        ++i;
        ++j;
    }
    if (i == a.size() && j == b.size()) return 0;
    return i == a.size() ? -1 : 1;
}

int compare_balls(std::string_view a, std::string_view b) {
    const auto ga = grid_ball(a);
    const auto gb = grid_ball(b);
    if (ga && gb) {
        // Row length decides before the letters do, since by letters alone "AA" would come before
        // "B".
        if (ga->row.size() != gb->row.size()) return ga->row.size() < gb->row.size() ? -1 : 1;
        if (int c = compare_letters(ga->row, gb->row); c != 0) return c;
        return compare_numbers(ga->column, gb->column);
    }
    // Just one of the two is a grid ball here. Putting it first keeps the two kinds apart, so
    // their different rules never mix in one sort.
    if (ga || gb) return ga ? -1 : 1;
    return natural_compare(a, b);
}

// The mux value of a function, nothing when the signal table has none that
// reads as a decimal integer.
std::optional<uint32_t> mux_of(const SignalDS* signals, const std::string& function) {
    if (!signals) return std::nullopt;
    try {
        return signals->mux_value(function);
    } catch (const std::invalid_argument&) {
        // An unreadable value costs the function only its number; the pin can still be found by
        // the function's name.
        return std::nullopt;
    }
}

// The pin's GPIO as the Pin page's IO Number shows it; a pin whose GPIO
// function is not listed still has a GPIO, which its signals name.
std::string gpio_of(const PinPanelDS& pins, std::size_t row, const std::vector<MuxFunction>& functions) {
    const std::string& shown = pins.columns(row)[PinPanelDS::COL_GPIO];
    if (!shown.empty() || !pins.signals()) return shown;
    for (const MuxFunction& f : functions)
        if (const std::string* gpio = pins.signals()->property(f.name, SignalDS::COL_GPIO);
            gpio && is_gpio_function_name(*gpio))
            return gpio_member_name(*gpio);
    return {};
}

bool same_gpio(const std::string& function, const std::string& gpio) {
    // An empty GPIO name equals nothing, so a pin without one never has a function skipped in
    // find().
    return !gpio.empty() && is_gpio_function_name(function) && ascii_lower(gpio_member_name(function)) == ascii_lower(gpio);
}

}  // namespace

std::string mux_function_text(const MuxFunction& function) {
    return (function.mux ? std::to_string(*function.mux) : std::string("?")) + ":" + function.name;
}

bool ball_less(std::string_view a, std::string_view b) {
    // "A01" and "A1" tie by value; the plain text then puts "A01" first.
    if (int c = compare_balls(a, b); c != 0) return c < 0;
    return a < b;
}

void check_pin_text(std::string_view text) {
    if (text.empty()) return;
    // Built only for the exception its constructor throws. Empty text returns earlier because
    // find() makes no pattern from it either.
    [[maybe_unused]] const UserPattern checked(text, UserPattern::Anchor::anywhere);
}

PinFinder::PinFinder(const PinPanelDS& pins) {
    _pins.reserve(pins.size());
    for (std::size_t row = 0; row < pins.size(); ++row) {
        FoundPin p;
        p.row = row;
        p.pin = pins.name(row);
        for (std::string& name : split_slash(pins.columns(row)[PinPanelDS::COL_FUNCTIONS])) {
            // The lookup needs the name before the next line moves it away.
            std::optional<uint32_t> mux = mux_of(pins.signals(), name);
            p.functions.push_back({std::move(name), mux});
        }
        // Must follow the loop: when the table shows no GPIO, the name is worked out from the
        // functions just collected.
        p.gpio = gpio_of(pins, row, p.functions);
        _pins.push_back(std::move(p));
    }
    // Sorting breaks the link between position and table row, which is why each pin carries its
    // own row. Pins with identical names stay in table order.
    std::stable_sort(_pins.begin(), _pins.end(), [](const FoundPin& a, const FoundPin& b) { return ball_less(a.pin, b.pin); });
}

std::vector<FoundPin> PinFinder::find(std::string_view text) const {
    if (text.empty()) return _pins;
    const UserPattern pattern(text, UserPattern::Anchor::anywhere);
    std::vector<FoundPin> found;
    for (const FoundPin& p : _pins) {
        std::vector<std::string> matched;
        if (pattern.matches(p.pin)) matched.push_back(p.pin);
        // Set when either spelling matched. The second spelling is tried only if the first fails,
        // so at most one is listed, and the loop below then leaves out the function that names the
        // same GPIO.
        bool gpio_matched = false;
        if (!p.gpio.empty()) {
            if (pattern.matches(p.gpio)) {
                matched.push_back(p.gpio);
                gpio_matched = true;
            } else if (std::string spelled = gpio_function_name(p.gpio); pattern.matches(spelled)) {
                matched.push_back(std::move(spelled));
                gpio_matched = true;
            }
        }
        for (const MuxFunction& f : p.functions) {
            // The GPIO function says again what the GPIO name said.
            if (gpio_matched && same_gpio(f.name, p.gpio)) continue;
            // The search through matched keeps a text from being listed twice, as when a
            // function's name equals the ball or occurs twice on the pin.
            if (pattern.matches(f.name) && std::find(matched.begin(), matched.end(), f.name) == matched.end())
                matched.push_back(f.name);
        }
        if (matched.empty()) continue;
        found.push_back(p);
        // The texts go into the copy just added, so the entry in _pins keeps an empty list for the
        // next search.
        found.back().matched = std::move(matched);
    }
    return found;
}

}  // namespace lumaro
