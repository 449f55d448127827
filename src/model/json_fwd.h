#pragma once
// The JSON type by name only, for headers that pass documents around without
// looking inside: the whole library stays out of every file that includes them.
#include <nlohmann/json_fwd.hpp>

namespace lumaro {
using Json = nlohmann::ordered_json;
}
