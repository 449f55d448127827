#include "device/supply_check.h"

#include <algorithm>

#include <fmt/format.h>

#include "device/regulator_summary.h"
#include "model/io_domain.h"
#include "model/io_voltage.h"
#include "model/log.h"
#include "model/regulator_tree.h"

namespace lumaro {

namespace {

SupplyCheck unknown_supply(const std::string& domain, const std::string& why, const std::string& why_cn) {
    return {std::nullopt,
            fmt::format("The supply of {} is unknown ({}): the voltage select was not checked against it", domain, why),
            fmt::format("{} 的供电未知({}):未对照供电检查 IO 电压设置", domain, why_cn)};
}

}  // namespace

SupplyCheck check_vsel_supply(Device& device, const ChipValue& power_domain, const std::string& gpio,
                              const std::string& volt) {
    const std::optional<std::string> domain = gpio_domain(power_domain, gpio);
    if (!domain) return unknown_supply(gpio, "no IO domain lists it", "没有 IO 电源域包含它");
    std::shared_ptr<RegulatorTree> tree;
    std::string why;
    try {
        tree = device.GetPowerTree();
    } catch (const std::exception& e) {
        why = e.what();
    }
    if (!tree) {
        LOG_DEBUG("supply of {}: {}", *domain, why);
        return unknown_supply(*domain, why.empty() ? "the board gives no regulator summary" : why,
                              why.empty() ? "开发板不提供稳压器摘要" : why);
    }
    const std::vector<SupplyRow> supplies = supply_rows(tree->root());
    const auto row = std::find_if(supplies.begin(), supplies.end(), [&](const SupplyRow& r) { return r.domain == *domain; });
    if (row == supplies.end())
        return unknown_supply(*domain, "the regulator summary names no supply for it", "稳压器摘要中没有它的供电");
    const std::vector<VoltageVerdict> verdicts = check_io_voltages({*row}, {{*domain, volt}});
    if (verdicts.empty())
        return unknown_supply(*domain, fmt::format("its supply {} is {}", row->supply, row->voltage),
                              fmt::format("其供电 {} 为 {}", row->supply, row->voltage));
    const VoltageVerdict& verdict = verdicts.front();
    if (verdict.fits) return {};
    const bool lower = voltage_millivolts(volt).value_or(0) < voltage_millivolts(row->voltage).value_or(0);
    WriteQuestion question{
        WriteRisk::supply,
        fmt::format("Setting {}'s Vsel to {} sets {}, but its supply {} is {}. {}", gpio, volt,
                    vsel_reach_text(power_domain, gpio), row->supply, row->voltage,
                    lower ? fmt::format("Pads set to {} but fed {} can be damaged.", volt, row->voltage)
                          : fmt::format("Pads set to {} but fed {} get marginal levels.", volt, row->voltage)),
        fmt::format("将 {} 的 IO 电压设为 {} 会设置{},但其供电 {} 为 {}。{}", gpio, volt,
                    vsel_reach_text(power_domain, gpio, true), row->supply, row->voltage,
                    lower ? fmt::format("设为 {} 却以 {} 供电的管脚可能损坏。", volt, row->voltage)
                          : fmt::format("设为 {} 却以 {} 供电的管脚电平余量不足。", volt, row->voltage))};
    return {std::move(question), {}, {}};
}

}  // namespace lumaro
