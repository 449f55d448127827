#pragma once
// The JSON documents of --json, one per command.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/results.h"
#include "device/adb_device.h"
#include "device/regulator_summary.h"
#include "model/io_domain.h"
#include "model/io_voltage.h"
#include "model/json_fwd.h"
#include "model/pinctrl_dts.h"

namespace lumaro::cli {

Json error_json(const std::string& text);
Json chips_json(const std::vector<std::string>& names);
Json devices_json(const std::vector<AdbDevice::Board>& boards);
Json register_json(uint32_t address, uint32_t value);
// {"registers": {NAME: VALUE, ...}, "pins": [{"pin", "gpio", "function"}, ...]}
Json iomux_json(const IomuxReading& reading);
// {"report": [{"text", "red"}, ...], "errors": [...]}
Json check_json(const CheckResult& result);
// {"gpio", "settings": {KEY: TEXT or null, ...}, "errors": [...]}
Json gpio_json(const GpioResult& result);
// [{"gpio", "ball", "function", KEY: TEXT or null, ..., "errors": [...]}, ...]
Json gpio_rows_json(const std::vector<GpioRow>& rows);
// {"columns": [...], "tree": {"name", "values", "children"}, "supplies": [...],
//  "voltages": [{"domain", "supply", "voltage", "vsel", "fits"}, ...],
//  "voltages_unchecked": why no voltage could be checked, or null}
Json power_json(const RegulatorTree& tree, const std::vector<SupplyRow>& supplies,
                const std::vector<VoltageVerdict>& verdicts, const std::string& unchecked);
Json export_json(const std::string& workbook);
// {"file", "groups", "pins", "unread"}
Json dts_json(const std::string& file, const PinctrlDts& dts);

}  // namespace lumaro::cli
