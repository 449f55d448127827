#pragma once
// Chip documents for tests that write their fixtures as JSON text or build
// them with the JSON library: read back through text, as a file would be.
#include <stdexcept>
#include <string>
#include <string_view>

#include "model/chip_doc.h"

namespace lumaro {

inline ChipDoc chip_text(std::string_view text) {
    auto doc = ChipDoc::parse(text);
    if (!doc) throw std::invalid_argument("fixture text that does not read: " + std::string(text.substr(0, 80)));
    return std::move(*doc);
}

inline ChipDoc chip_doc(const Json& json) { return ChipDoc::from_json(json); }

}  // namespace lumaro
