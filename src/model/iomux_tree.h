#pragma once
// The IOmux page's tree of peripherals, modes and signals, free of any
// window: which items a chip gives, and which of them a board read ticks.
// The page draws the same rules into its control; the command line checks the
// mode select over this tree after reading the board.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "model/chip_doc.h"
#include "model/mode_check.h"
#include "model/ppr_iomux.h"
#include "model/register_values.h"

namespace lumaro {

class RoutePanelDS;

// A signal is shown only when the signal table knows how it is selected.
bool signal_has_selection(const RoutePanelDS& routes, const std::string& signal);

// The mode a signal sits below: the last of modes equal to the signal's part
// after its last "_". None: directly below its peripheral.
std::optional<std::size_t> signal_mode(const std::string& signal, const std::vector<std::string>& modes);

// The board read puts the signal's mux value into its field. False also when
// the chip lacks the signal's register or field or the read has no value for
// the register.
bool signal_selected(const RoutePanelDS& routes, const IomuxIndex& iomux, const RegisterValues& values,
                     const std::string& signal);

// The peripherals below the chip item, nothing ticked: per peripheral of ip
// (the chip description's object of that name) in order, its modes, then its
// signals sorted by name, each below its mode. A peripheral with neither
// modes nor signals is left out. Throws when a peripheral has no "mode" or
// "signal" list of texts.
std::vector<TreeNode> peripheral_tree(const ChipValue& ip, const RoutePanelDS& routes);

// Ticks exactly the signals the board read selects, with the modes and
// peripherals above them, and makes them the route table (in tree order).
void tick_board_read(std::vector<TreeNode>& peripherals, RoutePanelDS& routes, const IomuxIndex& iomux,
                     const RegisterValues& values);

}  // namespace lumaro
