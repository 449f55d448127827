/*
 * Converts GPIO names between the forms with and without "_", by character position alone; the
 * converters do not check that the text is a GPIO name.
 */
#include "model/gpio_names.h"

#include <cctype>

namespace lumaro {

std::string gpio_member_name(std::string_view function_name) {
    std::string out;
    out.reserve(function_name.size());
    for (char c : function_name)
        if (c != '_') out += c;
    return out;
}

std::string gpio_function_name(std::string_view member_name) {
    // Without two characters there is no tail to split off, and size() - 2 would wrap around.
    if (member_name.size() < 2) return std::string(member_name);
    // The input must have no "_" yet: "gpio0_a3" would become "gpio0__a3".
    std::string out(member_name.substr(0, member_name.size() - 2));
    out += '_';
    out += member_name.substr(member_name.size() - 2);
    return out;
}

bool is_gpio_function_name(std::string_view name) {
    static constexpr std::string_view kGpio = "gpio";
    if (name.size() < kGpio.size()) return false;
    for (size_t i = 0; i < kGpio.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(name[i])) != kGpio[i]) return false;
    return true;
}

}  // namespace lumaro
