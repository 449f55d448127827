#pragma once
// Reads JSON text into an ordered document faster than the library's own
// parser: that one looks every new member up in its object, which is linear,
// and chip descriptions have objects with hundreds of members.
#include <optional>
#include <string_view>

#include "model/json.h"

namespace lumaro {

// Deeper nesting than this is taken for text that is not JSON: no file of
// ours comes near it, and a document nested deeper would be copied, dumped and
// destroyed recursively.
inline constexpr size_t kJsonDepthLimit = 512;

// The document, or none for text that is not JSON or nests deeper than
// kJsonDepthLimit. A member that appears twice in one object keeps its first
// place and takes the later value, as the library's parser does.
std::optional<Json> read_ordered_json(std::string_view text);

}  // namespace lumaro
