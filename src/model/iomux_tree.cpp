/*
 * Builds a tree of peripherals, modes and signals from the chip description, then marks in it what
 * a set of register values selects. peripheral_tree creates the nodes, with signal_has_selection
 * as its filter and signal_mode choosing each parent. tick_board_read walks the finished tree,
 * asks signal_selected about each signal, carries ticks upwards and records the selected signals
 * in the routes. An exception while looking up one signal is logged and counts as "no", so it does
 * not stop the walk.
 */
#include "model/iomux_tree.h"

#include <algorithm>

#include "model/log.h"
#include "model/ppr.h"

namespace lumaro {

namespace {

std::vector<std::string> texts(const ChipValue& list) {
    std::vector<std::string> out;
    for (const ChipValue& entry : list) out.push_back(entry.get<std::string>());
    return out;
}

}  // namespace

bool signal_has_selection(const RoutePanelDS& routes, const std::string& signal) {
    try {
        return routes.get_fun_reg_field_value(signal).has_value();
    } catch (const std::exception& e) {
        // A mux value that is not a number: the signal cannot be routed.
        LOG_DEBUG("{}: {}", signal, e.what());
        return false;
    }
}

// "uart2_tx_m1" is compared by "m1", case included; a name without "_" is compared whole.
std::optional<std::size_t> signal_mode(const std::string& signal, const std::vector<std::string>& modes) {
    const auto last = signal.rfind('_');
    const std::string suffix = last == std::string::npos ? signal : signal.substr(last + 1);
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < modes.size(); ++i)
        if (modes[i] == suffix) found = i;
    return found;
}

bool signal_selected(const RoutePanelDS& routes, const IomuxIndex& iomux, const RegisterValues& values,
                     const std::string& signal) {
    try {
        std::optional<MuxSelection> selection = routes.get_fun_reg_field_value(signal);
        if (!selection) return false;
        std::optional<uint32_t> field = iomux.field_value(selection->reg, selection->field, values);
        // An empty field means the value could not be determined, which must not count as a match
        // even when the wanted mux value is 0.
        return field && *field == selection->value;
    } catch (const std::exception& e) {
        LOG_DEBUG("{}: {}", signal, e.what());
        return false;
    }
}

std::vector<TreeNode> peripheral_tree(const ChipValue& ip, const RoutePanelDS& routes) {
    std::vector<TreeNode> peripherals;
    for (const auto& [name, record] : ip.items()) {
        TreeNode peripheral{name, NODE_IP, false, {}};
        const std::vector<std::string> modes = texts(record.at("mode"));
        for (const std::string& mode : modes) peripheral.children.push_back({mode, NODE_MODE, false, {}});
        std::vector<std::string> signals = texts(record.at("signal"));
        // Signals are appended in this order below, so sorting once here leaves the signals under
        // each parent sorted too.
        std::sort(signals.begin(), signals.end());
        for (const std::string& signal : signals) {
            if (!signal_has_selection(routes, signal)) continue;
            std::optional<std::size_t> mode = signal_mode(signal, modes);
            // The modes were pushed first and in the same order, so an index into modes is also an
            // index into children. Signals without a mode land behind them and do not shift it.
            // The reference is taken afresh for each signal because growing children can move its
            // nodes.
            TreeNode& parent = mode ? peripheral.children[*mode] : peripheral;
            parent.children.push_back({signal, NODE_SIGNAL, false, {}});
        }
        if (!peripheral.children.empty()) peripherals.push_back(std::move(peripheral));
    }
    return peripherals;
}

void tick_board_read(std::vector<TreeNode>& peripherals, RoutePanelDS& routes, const IomuxIndex& iomux,
                     const RegisterValues& values) {
    // Only selected signals are added during the walk, so routes from before the read have to go
    // first.
    routes.clear();
    auto tick_signal = [&](TreeNode& signal) {
        signal.ticked = signal_selected(routes, iomux, values, signal.text);
        if (signal.ticked) routes.set_property(signal.text);
        return signal.ticked;
    };
    for (TreeNode& ip : peripherals) {
        ip.ticked = false;
        for (TreeNode& child : ip.children) {
            child.ticked = false;
            if (child.kind == NODE_SIGNAL) {
                // tick_signal must stay on the left of ||. With ip.ticked first, the first hit
                // would short-circuit the rest, and later signals would be neither ticked nor
                // added to the routes. The mode branch below follows the same rule.
                ip.ticked = tick_signal(child) || ip.ticked;
            } else if (child.kind == NODE_MODE) {
                for (TreeNode& signal : child.children)
                    if (signal.kind == NODE_SIGNAL) child.ticked = tick_signal(signal) || child.ticked;
                ip.ticked = child.ticked || ip.ticked;
            }
        }
    }
}

}  // namespace lumaro
