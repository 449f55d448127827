#pragma once
// What a chip description must hold before any page is given it. A file that
// passes here opens; the pages may still leave out single broken entries.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/chip_doc.h"

namespace lumaro {

// The reason the chip cannot be opened, naming the member at fault, or none.
std::optional<std::string> chip_open_problem(const ChipValue& chip);

// Every member name and string of the description that holds a control
// character (below 0x20, or 0x7f), as "<JSON path>: <what>" with the
// character escaped, in document order; at most limit of them. Every string
// of a chip description is a name or a word of one (pins, signals,
// registers, fields, settings, GPIOs, domains): none is free text, so none
// may hold a line break that would carry it into a journal or a script.
std::vector<std::string> control_character_problems(const ChipValue& chip, size_t limit = SIZE_MAX);

}  // namespace lumaro
