#pragma once
// What a chip description must hold before any page is given it. A file that
// passes here opens; the pages may still leave out single broken entries.
#include <optional>
#include <string>

#include "model/chip_doc.h"

namespace lumaro {

// The reason the chip cannot be opened, naming the member at fault, or none.
std::optional<std::string> chip_open_problem(const ChipValue& chip);

}  // namespace lumaro
