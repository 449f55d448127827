/*
 * Turns a board's list of pin claims into the text of a pinmux-pins file. Claims are first indexed
 * by pin number, then every number from 0 to the end of the highest claimed bank becomes one row,
 * with a null claim standing for an unclaimed pin.
 */
#include "pinmux_pins.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace boardsim {

namespace {

// "gpio1b2" -> 1 * 32 + 1 * 8 + 2: the controller's pin number.
unsigned pin_number(const std::string& gpio) {
    const auto bad = [&] { return std::invalid_argument("not a GPIO name: " + gpio); };
    if (gpio.size() < 7 || gpio.compare(0, 4, "gpio") != 0) throw bad();
    // The six characters taken off are "gpio" in front and the letter and digit behind, so
    // "gpio1b2" leaves "1" and a bank may have several digits.
    const std::string bank = gpio.substr(4, gpio.size() - 6);
    const char letter = gpio[gpio.size() - 2], digit = gpio[gpio.size() - 1];
    if (bank.empty() || bank.find_first_not_of("0123456789") != std::string::npos || letter < 'a' || letter > 'd' ||
        digit < '0' || digit > '7')
        throw bad();
    return static_cast<unsigned>(std::stoul(bank)) * 32 + static_cast<unsigned>(letter - 'a') * 8 +
           static_cast<unsigned>(digit - '0');
}

std::string row(unsigned number, const PinClaim* c, bool strict) {
    std::string line = "pin " + std::to_string(number) + " (gpio" + std::to_string(number / 32) + "-" +
                       std::to_string(number % 32) + "): ";
    const std::string hog = c && c->hog ? " (HOG)" : "";
    // Strict rows name a single owner: the device wins over the GPIO label, and the hog mark goes
    // with a device only.
    if (strict) {
        if (!c || (c->owner.empty() && c->gpio_owner.empty()))
            line += "UNCLAIMED";
        else if (!c->owner.empty())
            line += "device " + c->owner + hog;
        else
            line += "GPIO " + c->gpio_owner;
    } else {
        line += (c && !c->owner.empty() ? c->owner : "(MUX UNCLAIMED)") + " " +
                (c && !c->gpio_owner.empty() ? c->gpio_owner : "(GPIO UNCLAIMED)") + hog;
    }
    if (c && !c->owner.empty() && !c->function.empty()) line += " function " + c->function + " group " + c->group;
    return line + "\n";
}

}  // namespace

std::string pinmux_pins(const Pinctrl& pinctrl) {
    std::map<unsigned, const PinClaim*> claims;
    // Bank 0 is printed even without claims. A claim on pin 42 raises this to 42 / 32 * 32 + 31 =
    // 63.
    unsigned last = 31;
    for (const PinClaim& c : pinctrl.claims) {
        const unsigned n = pin_number(c.pin);
        // A later claim on the same pin replaces the earlier one.
        claims[n] = &c;
        last = std::max(last, n / 32 * 32 + 31);
    }
    std::string text = "Pinmux settings per pin\n";
    text += pinctrl.strict ? "Format: pin (name): mux_owner|gpio_owner (strict) hog?\n"
                           : "Format: pin (name): mux_owner gpio_owner hog?\n";
    for (unsigned n = 0; n <= last; ++n) {
        auto it = claims.find(n);
        text += row(n, it == claims.end() ? nullptr : it->second, pinctrl.strict);
    }
    return text;
}

}  // namespace boardsim
