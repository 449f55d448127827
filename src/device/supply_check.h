#pragma once
// Before a voltage select is written: does the supply of every domain the
// select reaches, read fresh from the board's regulator summary, suit the
// new setting? Pads set to 1.8 V but fed 3.3 V can be damaged. A supply that
// cannot be told is asked about as one that contradicts.
#include <optional>
#include <string>

#include "device/device.h"
#include "device/write_guard.h"
#include "model/chip_doc.h"

namespace lumaro {

struct SupplyCheck {
    // Asked before the write: names every domain whose supply contradicts
    // the setting or cannot be told. None: every supply fits.
    std::optional<WriteQuestion> question;
    // The summary came whole but late, and was used: said, in English and
    // Chinese. Empty when it came in time.
    std::string late;
    std::string late_cn;
};

// gpio's Vsel set to volt ("1.8V", "3.3V"): every domain whose select bits
// that changes (vsel_domains) checked by the IO-voltage check's rule
// against the supply the board reports now. A debugger's board gives no
// summary, so there every supply cannot be told. Never throws.
SupplyCheck check_vsel_supply(Device& device, const ChipValue& power_domain, const ChipValue& gpio_op_data,
                              const std::string& gpio, const std::string& volt);

}  // namespace lumaro
