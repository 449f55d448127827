#pragma once
// Chip descriptions and the settings file rely on member order, so every JSON
// document in the program keeps it.
#include <nlohmann/json.hpp>

namespace lumaro {
using Json = nlohmann::ordered_json;
}
