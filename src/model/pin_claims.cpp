/*
 * Turns the text of pinmux-pins files into a table of pin claims that can be searched by GPIO
 * name. The parser cuts the text into lines, each row is taken apart from both ends until only its
 * owners are left, and those are sorted into a mux owner and a GPIO owner. The work is done on
 * views into the caller's text, but what a claim keeps is copied, so the table outlives that text.
 * A line that fails at some step yields no claim and is counted unless it is a heading.
 */
#include "model/pin_claims.h"

#include <charconv>

namespace lumaro {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Cuts s only when the prefix is there; on false s is untouched, so a caller can go on to try the
// next form.
bool take_prefix(std::string_view& s, std::string_view prefix) {
    if (!s.starts_with(prefix)) return false;
    s.remove_prefix(prefix.size());
    return true;
}

bool take_suffix(std::string_view& s, std::string_view suffix) {
    if (!s.ends_with(suffix)) return false;
    s.remove_suffix(suffix.size());
    return true;
}

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The kernel's words for "nobody", in either owner form.
bool unclaimed(std::string_view owner) {
    return owner.empty() || owner == "UNCLAIMED" || owner == "(MUX UNCLAIMED)" || owner == "(GPIO UNCLAIMED)";
}

// "owner gpio_owner" (each may be the kernel's "(... UNCLAIMED)"), the strict
// "UNCLAIMED" / "device X" / "GPIO Y", or a single "owner|gpio_owner".
void read_owners(std::string_view owners, PinClaim& claim) {
    // The strict forms go first: the pair branch below would split "device X" at the blank into a
    // mux owner "device" and a GPIO owner "X".
    if (owners == "UNCLAIMED") return;
    if (take_prefix(owners, "device ")) {
        claim.mux_owner = std::string(trim(owners));
        return;
    }
    if (take_prefix(owners, "GPIO ")) {
        claim.gpio_owner = std::string(trim(owners));
        return;
    }
    // Only text without a blank counts as the "|" form, so a pair in which one owner's name
    // contains a bar still reaches the split at the blank.
    if (owners.find(' ') == std::string_view::npos && owners.find('|') != std::string_view::npos) {
        const std::size_t bar = owners.find('|');
        const std::string_view mux = owners.substr(0, bar), gpio = owners.substr(bar + 1);
        if (!unclaimed(mux)) claim.mux_owner = std::string(mux);
        if (!unclaimed(gpio)) claim.gpio_owner = std::string(gpio);
        return;
    }
    std::string_view mux;
    // This marker has a blank inside, so it must be taken whole before the split at the first
    // blank: "(MUX UNCLAIMED) gpio0:1" leaves no mux owner and the GPIO owner "gpio0:1".
    if (take_prefix(owners, "(MUX UNCLAIMED)")) {
        mux = {};
    } else {
        const std::size_t space = owners.find(' ');
        mux = owners.substr(0, space);
        owners = space == std::string_view::npos ? std::string_view{} : owners.substr(space);
    }
    owners = trim(owners);
    if (!unclaimed(mux)) claim.mux_owner = std::string(mux);
    if (!unclaimed(owners)) claim.gpio_owner = std::string(owners);
}

// "pin 12 (gpio0-12): <owners>[ (HOG)][ function F group G]"; none for any other line.
std::optional<PinClaim> read_row(std::string_view line) {
    line = trim(line);
    if (!take_prefix(line, "pin ")) return std::nullopt;
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos || !all_digits(line.substr(0, space))) return std::nullopt;
    PinClaim claim;
    // All digits can still be too large for an unsigned; from_chars reports that without throwing,
    // and the line is then no pin row.
    const auto [end, error] = std::from_chars(line.data(), line.data() + space, claim.number);
    if (error != std::errc() || end != line.data() + space) return std::nullopt;
    line.remove_prefix(space + 1);
    if (!take_prefix(line, "(")) return std::nullopt;
    // Pin names carry no "): ", so the first one ends the name.
    const std::size_t close = line.find("):");
    if (close == std::string_view::npos) return std::nullopt;
    claim.name = std::string(line.substr(0, close));
    claim.gpio = gpio_of_kernel_pin(claim.name);
    std::string_view rest = trim(line.substr(close + 2));

    // The mux setting comes last; function and group names carry no blanks.
    if (const std::size_t group = rest.rfind(" group "); group != std::string_view::npos) {
        // Searched from the end, because the owners come before the setting. "fe650000.serial
        // (GPIO UNCLAIMED) (HOG) function uart2 group uart2m0-xfer" gives function "uart2" and
        // group "uart2m0-xfer", and leaves "fe650000.serial (GPIO UNCLAIMED) (HOG)" for the steps
        // below.
        const std::string_view before = rest.substr(0, group);
        std::size_t function = before.rfind(" function ");
        // With no owner text in front, trimming has removed the blank that the search above
        // expects before the word.
        if (function == std::string_view::npos && before.starts_with("function ")) function = 0;
        if (function != std::string_view::npos) {
            // The function name may be empty ("function  group g"): what
            // follows the word is taken, never a fixed count of bytes.
            std::string_view name = trim(before.substr(function));
            take_prefix(name, "function");
            claim.function = std::string(trim(name));
            // 7 is the length of " group ".
            claim.group = std::string(trim(rest.substr(group + 7)));
            rest = trim(rest.substr(0, function));
        }
    }
    // The mark is a suffix only once the setting has been cut off, and it must go before the
    // owners are read or it would end up in the GPIO owner.
    if (take_suffix(rest, "(HOG)")) {
        claim.hog = true;
        rest = trim(rest);
    }
    read_owners(rest, claim);
    return claim;
}

}  // namespace

// The setting and the HOG mark are shown only beside a mux owner; a pin with a GPIO owner alone
// gives just its "GPIO ..." part.
std::string PinClaim::owner_text() const {
    std::string mux = mux_owner;
    if (!mux.empty() && !function.empty()) mux += " (" + function + (group.empty() ? "" : " / " + group) + ")";
    if (!mux.empty() && hog) mux += " (HOG)";
    const std::string gpio = gpio_owner.empty() ? std::string() : "GPIO " + gpio_owner;
    if (mux.empty()) return gpio;
    if (gpio.empty()) return mux;
    return mux + "; " + gpio;
}

std::string gpio_of_kernel_pin(std::string_view kernel_name) {
    if (!take_prefix(kernel_name, "gpio")) return {};
    const std::size_t dash = kernel_name.find('-');
    if (dash == std::string_view::npos) return {};
    const std::string_view bank = kernel_name.substr(0, dash), index = kernel_name.substr(dash + 1);
    if (!all_digits(bank) || !all_digits(index) || index.size() > 2) return {};
    // At most two digits get this far, so stoul cannot throw. For "gpio0-12" n is 12: 12 / 8 = 1
    // gives 'b' and 12 % 8 = 4 gives '4', hence "gpio0b4".
    const unsigned n = static_cast<unsigned>(std::stoul(std::string(index)));
    if (n >= 32) return {};
    std::string gpio = "gpio" + std::string(bank);
    gpio += static_cast<char>('a' + n / 8);
    gpio += static_cast<char>('0' + n % 8);
    return gpio;
}

namespace {

// The lines the kernel writes above the rows of each file.
bool heading(std::string_view line) {
    line = trim(line);
    return line.empty() || line == "Pinmux settings per pin" || line.starts_with("Format: pin (name): ");
}

}  // namespace

PinClaims::PinClaims(std::vector<PinClaim> pins, std::size_t unreadable_lines)
    : _pins(std::move(pins)), _unreadable_lines(unreadable_lines) {
    // The index holds positions in _pins, not pointers, so it stays right when the object is
    // copied or moved. A later row of the same name replaces the indexed one only while that one
    // is unclaimed; of two claimed rows the first stays.
    for (std::size_t i = 0; i < _pins.size(); ++i) {
        if (_pins[i].gpio.empty()) continue;
        auto [it, added] = _by_gpio.try_emplace(_pins[i].gpio, i);
        if (!added && !_pins[it->second].claimed()) it->second = i;
    }
}

// The pointer leads into _pins and is good only as long as this object is alive and not assigned
// to.
const PinClaim* PinClaims::find(std::string_view gpio) const {
    auto it = _by_gpio.find(gpio);
    return it == _by_gpio.end() ? nullptr : &_pins[it->second];
}

PinClaims parse_pinmux_pins(std::string_view text) {
    std::vector<PinClaim> pins;
    std::size_t unreadable = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // Without a final line break end is npos, and substr then takes all that is left, so the
        // last line is read too.
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (auto row = read_row(line))
            pins.push_back(std::move(*row));
        else if (!heading(line))
            ++unreadable;
    }
    return PinClaims(std::move(pins), unreadable);
}

}  // namespace lumaro
