#pragma once
// The check-IOmux report: for every ticked peripheral of the IOmux page's
// tree, which of its modes is in force and which of its signals are ticked.
// It works on a copy of the tree taken on the user-interface thread, so the
// walk and its register reads can run on a worker without touching a window.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/chip_doc.h"

namespace lumaro {

// The kind stored with every item of the IOmux page's tree below the root.
enum TreeNodeType { NODE_IP = 0, NODE_MODE = 1, NODE_SIGNAL = 2 };

// One tree item as the user sees it: its name, kind, tick and children in order.
struct TreeNode {
    std::string text;
    TreeNodeType kind = NODE_IP;
    bool ticked = false;
    std::vector<TreeNode> children;
    bool operator==(const TreeNode&) const = default;
};

// One Output line; red marks a peripheral whose mode is wrong or unknown,
// mismatch one whose mode-select register selects a mode other than the one
// routed.
struct ReportLine {
    std::string text;
    bool red = false;
    bool mismatch = false;
    bool operator==(const ReportLine&) const = default;
};

// Reads a 4-byte register from the board; throws when it cannot.
using RegisterReader = std::function<uint32_t(uint32_t address)>;
using ReportSink = std::function<void(const ReportLine&)>;

// Walks the peripherals (the root's children) in order and hands each report
// line to emit as soon as it is known. ip_mode_sel is the chip description's
// object of that name. A register that cannot be read marks only its own
// peripheral; any other failure (no ip_mode_sel, a malformed entry) throws and
// ends the walk, the lines emitted so far standing.
void check_mode_config(const std::vector<TreeNode>& peripherals, const ChipValue* ip_mode_sel, const RegisterReader& read,
                       const ReportSink& emit);

// The middle of a signal name: split at "_", first and last parts dropped,
// the rest joined again with "_" ("uart0_tx_cts_m1" gives "tx_cts").
std::string signal_tag(const std::string& signal);

}  // namespace lumaro
