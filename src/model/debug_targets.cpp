/*
 * Looks a chip name up in a fixed table by exact, case-sensitive comparison, so "hv1100" finds
 * nothing.
 */
#include "model/debug_targets.h"

#include <array>
#include <utility>

namespace lumaro {

std::optional<std::string> debugger_target(const std::string& chip) {
    // Keep the 9 equal to the number of rows: a spare slot would hold null pointers, which must
    // not be compared with a string.
    static const std::array<std::pair<const char*, const char*>, 9> kTargets{{
        {"HV1100", "hv1100"},
        {"HV1200", "hv1200"},
        {"HV2100", "hv2100"},
        {"HV2200", "hv2200"},
        {"HV2200S", "hv2200"},
        {"HV3100", "hv3100"},
        {"HV3300", "hv3300"},
        {"HV5100", "hv5100"},
        {"HV5300", "hv5300"},
    }};
    for (const auto& [name, target] : kTargets)
        if (chip == name) return std::string(target);
    return std::nullopt;
}

}  // namespace lumaro
