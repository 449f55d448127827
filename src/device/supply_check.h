#pragma once
// Before a voltage select is written: does the domain's supply, read fresh
// from the board's regulator summary, suit the new setting? Pads set to
// 1.8 V but fed 3.3 V can be damaged.
#include <optional>
#include <string>

#include "device/device.h"
#include "device/write_guard.h"
#include "model/chip_doc.h"

namespace lumaro {

struct SupplyCheck {
    // The supply contradicts the setting: asked before the write.
    std::optional<WriteQuestion> question;
    // The supply is unknown: why, in English and Chinese; the write goes ahead.
    std::string note;
    std::string note_cn;
};

// gpio's domain (power_domain lists it) set to volt ("1.8V", "3.3V"), checked
// by the IO-voltage check's rule against the supply the board reports now.
// Never throws: a summary that cannot be read makes the supply unknown.
SupplyCheck check_vsel_supply(Device& device, const ChipValue& power_domain, const std::string& gpio,
                              const std::string& volt);

}  // namespace lumaro
