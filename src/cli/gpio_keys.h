#pragma once
// The names the command line gives a GPIO's settings: the JSON keys of a
// reading, and the keys of `--set KEY=VALUE`. One per column of the GPIO
// page's grid, in its order.
#include <array>
#include <optional>
#include <string_view>

#include "model/gpio_port.h"

namespace lumaro::cli {

inline constexpr const auto& kGpioKeys = kGpioCellKeys;

// The property a `--set` key writes; none for a key that names no property
// the property dialog offers ("mux", "input" and unknown keys).
inline std::optional<GpioProperty> gpio_property_of_key(std::string_view key) {
    for (int p = 0; p < GPIO_PROP_COUNT; ++p) {
        const auto property = static_cast<GpioProperty>(p);
        if (kGpioKeys[static_cast<std::size_t>(gpio_property_column(property))] == key) return property;
    }
    return std::nullopt;
}

}  // namespace lumaro::cli
