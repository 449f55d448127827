/*
 * Decides whether setting a pin's IO voltage needs a question to the user first. The domains that
 * the pin's select reaches are looked up, each one's supply is read from the board's regulator
 * tree and compared with the wanted voltage, and whatever does not fit or cannot be told becomes a
 * doubt. The doubts are then joined into one question, in English and Chinese. Missing knowledge
 * thus leads to a question, never to silent consent.
 */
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

// What is wrong with one domain's supply, as the question says it.
struct DomainDoubt {
    // Holds the pin's name instead when no domain lists the pin.
    std::string domain;
    // A clause that continues "..., but" or follows "domain:", so it starts in lower case. Only
    // the mismatch text brings its own full stop.
    std::string text;
    std::string text_cn;
};

}  // namespace

// The result has a question only when at least one doubt was found; its late note is independent
// of that.
SupplyCheck check_vsel_supply(Device& device, const ChipValue& power_domain, const ChipValue& gpio_op_data,
                              const std::string& gpio, const std::string& volt) {
    SupplyCheck check;
    const std::vector<std::string> domains = vsel_domains(power_domain, gpio_op_data, gpio);
    std::vector<DomainDoubt> doubts;
    // The board is not asked in this case, since there is no domain to look up in its summary.
    if (domains.empty()) {
        doubts.push_back({gpio, "no IO domain lists it, so its supply cannot be told", "没有 IO 电源域包含它,无法确认其供电"});
    } else {
        std::shared_ptr<RegulatorTree> tree;
        std::string why;
        try {
            // Failing to read the tree must not stop the check: a std::exception becomes the
            // reason given in the doubts, and a null tree gets a reason of its own below.
            tree = device.GetPowerTree();
        } catch (const std::exception& e) {
            why = e.what();
        }
        if (!tree && why.empty()) why = "the board gives no regulator summary";
        // A late tree is used like any other; the note tells the caller so, even when every supply
        // fits.
        if (tree && !tree->late.empty()) {
            check.late = fmt::format("the regulator summary {}; its supplies were used", tree->late);
            check.late_cn = fmt::format("稳压器摘要来迟({});已采用其供电", tree->late);
        }
        const std::vector<SupplyRow> supplies = tree ? supply_rows(tree->root()) : std::vector<SupplyRow>{};
        for (const std::string& domain : domains) {
            if (!tree) {
                LOG_DEBUG("supply of {}: {}", domain, why);
                doubts.push_back({domain, fmt::format("its supply cannot be told ({})", why),
                                  fmt::format("无法确认其供电({})", why)});
                continue;
            }
            // The first row naming the domain decides; further rows for it are not looked at.
            const auto row =
                std::find_if(supplies.begin(), supplies.end(), [&](const SupplyRow& r) { return r.domain == domain; });
            if (row == supplies.end()) {
                doubts.push_back({domain, "its supply cannot be told (the regulator summary names none for it)",
                                  "无法确认其供电(稳压器摘要中没有它的供电)"});
                continue;
            }
            // One row against one wanted voltage. No verdict means the two could not be compared,
            // which is a doubt and not a pass; front() below relies on that exit.
            const std::vector<VoltageVerdict> verdicts = check_io_voltages({*row}, {{domain, volt}});
            if (verdicts.empty()) {
                doubts.push_back({domain,
                                  fmt::format("its supply {} is {}, which cannot be compared", row->supply, row->voltage),
                                  fmt::format("其供电 {} 为 {},无法比较", row->supply, row->voltage)});
                continue;
            }
            if (verdicts.front().fits) continue;
            // Tells the two mismatches apart: pads set to 1800 mV on a 3300 mV supply are lower
            // and may be damaged, while 3300 mV on an 1800 mV supply only gives marginal levels. A
            // voltage that cannot be read counts as 0 here.
            const bool lower = voltage_millivolts(volt).value_or(0) < voltage_millivolts(row->voltage).value_or(0);
            doubts.push_back(
                {domain,
                 fmt::format("its supply {} is {}. {}", row->supply, row->voltage,
                             lower ? fmt::format("Pads set to {} but fed {} can be damaged.", volt, row->voltage)
                                   : fmt::format("Pads set to {} but fed {} get marginal levels.", volt, row->voltage)),
                 fmt::format("其供电 {} 为 {}。{}", row->supply, row->voltage,
                             lower ? fmt::format("设为 {} 却以 {} 供电的管脚可能损坏。", volt, row->voltage)
                                   : fmt::format("设为 {} 却以 {} 供电的管脚电平余量不足。", volt, row->voltage))});
        }
    }
    if (doubts.empty()) return check;

    WriteQuestion question{WriteRisk::supply, {}, {}};
    // With no domain or one there is exactly one doubt at this point, so front() covers them all.
    if (domains.size() <= 1) {
        // One domain: "…, but its supply … is …".
        const std::string reach = domains.empty() ? gpio : vsel_reach_text(power_domain, gpio);
        const std::string reach_cn = domains.empty() ? gpio : vsel_reach_text(power_domain, gpio, true);
        const DomainDoubt& d = doubts.front();
        question.text = fmt::format("Setting {}'s Vsel to {} sets {}, but {}", gpio, volt, reach, d.text);
        question.text_cn = fmt::format("将 {} 的 IO 电压设为 {} 会设置{},但{}", gpio, volt, reach_cn, d.text_cn);
    } else {
        // Several domains share the select: each is named, with what is wrong with it.
        std::string reach, reach_cn;
        for (size_t i = 0; i < domains.size(); ++i) {
            // Joins two names as "A and B" and three as "A, B and C"; the Chinese list uses the
            // same mark throughout.
            reach += (i == 0 ? "" : i + 1 == domains.size() ? " and " : ", ") + domain_reach_text(power_domain, domains[i]);
            reach_cn += (i == 0 ? "" : "、") + domain_reach_text(power_domain, domains[i], true);
        }
        question.text = fmt::format("Setting {}'s Vsel to {} sets {}, which share one select field.", gpio, volt, reach);
        question.text_cn = fmt::format("将 {} 的 IO 电压设为 {} 会设置{}(它们共用一个选择字段)。", gpio, volt, reach_cn);
        // The sentence above names every domain the select reaches, but only those with a doubt
        // get an explanation here.
        for (const DomainDoubt& d : doubts) {
            question.text += fmt::format(" {}: {}", d.domain, d.text);
            question.text_cn += fmt::format(" {}:{}", d.domain, d.text_cn);
        }
    }
    // Closes texts that end in a bare clause without doubling the stop of a mismatch text. The
    // Chinese stop is several bytes in UTF-8, so it is compared as a string.
    if (!question.text.ends_with('.')) question.text += '.';
    if (!question.text_cn.ends_with("。")) question.text_cn += "。";
    check.question = std::move(question);
    return check;
}

}  // namespace lumaro
