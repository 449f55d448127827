#include "device/adb_exceptions.h"

#include "device/text.h"

namespace lumaro {

AdbFailure::AdbFailure() : _text("unknown msg") {}

AdbFailure::AdbFailure(std::string text) : _text(std::move(text)) {}

AdbFailure AdbFailure::from_bytes(std::string_view bytes) { return AdbFailure(drop_invalid_utf8(bytes)); }

}  // namespace lumaro
