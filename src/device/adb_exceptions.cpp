/*
 * Supplies the texts an AdbFailure carries: a fixed fallback, the caller's own, decoded bytes, or
 * a size limit.
 */
#include "device/adb_exceptions.h"

#include <fmt/format.h>

#include "device/text.h"

namespace lumaro {

AdbFailure::AdbFailure() : _text("unknown msg") {}

AdbFailure::AdbFailure(std::string text) : _text(std::move(text)) {}

AdbFailure AdbFailure::from_bytes(std::string_view bytes) { return AdbFailure(drop_invalid_utf8(bytes)); }

AdbFailure AdbFailure::oversized(std::string_view what, size_t max_bytes) {
    // The shift gives whole KiB: 1 << 20 bytes print as 1024.
    return AdbFailure(fmt::format("{} is larger than {} KiB, far more than a board prints; not read", what,
                                  max_bytes >> 10));
}

}  // namespace lumaro
