#pragma once
// The GPIO page's command look-up: from a GPIO name pattern and a choice of
// features to the `io` commands that set each feature of every matching
// GPIO. It needs only the chip description, no board.
#include <optional>
#include <string>
#include <string_view>

#include "model/chip_doc.h"

namespace lumaro {

// The usage text, English in both languages.
extern const std::string_view HELP_MSG;

// The GPIO's name centred in a 38-character line of "=", the smaller half of
// an odd fill on the left; a longer name alone.
std::string gpio_search_header(std::string_view name);

// The whole new content of the result box for what the user typed into the
// search box, or none when the box keeps what it shows: no chip open
// (gpio_op_data null), fewer than 4 characters, not a "gpio" pattern, or a
// pattern that is not a valid regular expression. Texts are copied from the
// chip description as stored; a record without a member that a command needs
// throws (nlohmann::json exceptions).
std::optional<std::string> gpio_search_text(const ChipValue* gpio_op_data, std::string_view input);

}  // namespace lumaro
