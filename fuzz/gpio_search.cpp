// The GPIO page's search box: what the user types, against a small chip's
// GPIO tables.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "model/gpio_search.h"
#include "model/chip_doc.h"

namespace {

// Two GPIOs, one setting record of each form.
const lumaro::ChipValue& gpio_op_data() {
    static const lumaro::ChipDoc data = *lumaro::ChipDoc::parse(R"({
      "members": ["gpio0a0", "gpio0a1"],
      "set_gpio": {"gpio0a0": {"address": "0xff000000", "offset": 0, "length": 4, "value": "0x000f0000"},
                   "gpio0a1": {"address": "0xff000000", "offset": 4, "length": 4, "value": "0x00f00000"}},
      "pull_gpio": {"gpio0a0": {"address": "0xff000100", "offset": 0, "length": 2, "none": "0x00030000",
                                "up": "0x00030001", "down": "0x00030002"},
                    "gpio0a1": [{"address": "0xff000100", "offset": 1, "length": 1, "none": "0x00020000",
                                 "up": "0x00020002"},
                                {"address": "0xff000104", "offset": 1, "length": 1, "none": "0x00020000",
                                 "up": "0x00020000"}]},
      "ds_gpio": {"gpio0a0": {"address": "0xff000110", "offset": 0, "length": 2, "ds0": "0x00030000",
                              "ds1": "0x00030001"}},
      "schmitt_gpio": {}, "ddr_gpio": {}, "dr_gpio": {}, "input_gpio": {}, "gpio_read": {},
      "gpio_power_18v": {}, "gpio_power_33v": {}
    })");
    return data.root();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        (void)lumaro::gpio_search_text(&gpio_op_data(), text);
    } catch (const std::out_of_range&) {
        // A record without a member a command needs: documented as a throw.
    } catch (const std::domain_error&) {
        // A member of another kind than the command needs: the same.
    }
    (void)lumaro::gpio_search_header(text);
    return 0;
}
