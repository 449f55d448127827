#pragma once
#include <string>
#include <string_view>

namespace lumaro {

// "gpio0_a3" (function name, in pin and signal lists) -> "gpio0a3" (member
// name, the key of the per-GPIO tables): every "_" removed.
std::string gpio_member_name(std::string_view function_name);

// "gpio0a3" -> "gpio0_a3": "_" before the last two characters.
std::string gpio_function_name(std::string_view member_name);

// Begins with "gpio" in any letter case.
bool is_gpio_function_name(std::string_view name);

}  // namespace lumaro
