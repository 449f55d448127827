#pragma once
// The chip that is open: its description, checked once as opening requires,
// and everything built from it that the window's pages and the command-line
// program share: the signal, pin, route and IO power domain tables and the one
// index of its IOMUX registers.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/board_snapshot.h"
#include "model/chip_doc.h"
#include "model/ppr.h"
#include "model/ppr_iomux.h"
#include "model/register_values.h"

namespace lumaro {

class OpenChip {
public:
    // Refuses a description that cannot be opened (chip_open_problem, then
    // iomux_field_fault) and builds every table, all before any page is given
    // one: a chip opens whole or not at all. Throws std::runtime_error with the
    // reason, which the window shows under "Failed to open project".
    explicit OpenChip(std::shared_ptr<const ChipDoc> description);
    // The same over a description someone else keeps; it must outlive this.
    explicit OpenChip(const ChipValue& description);
    OpenChip(const OpenChip&) = delete;
    OpenChip& operator=(const OpenChip&) = delete;

    const ChipValue& description() const { return _chip; }
    // The members opening requires; present once constructed.
    const ChipValue& ip() const { return _chip.at("ip"); }
    const ChipValue& iomux_register() const { return _chip.at("iomux_register"); }
    const ChipValue& power_domain() const { return _chip.at("power_domain"); }
    const ChipValue& gpio_op_data() const { return _chip.at("gpio_op_data"); }
    // Optional in a description: null without it.
    const ChipValue* ip_mode_sel() const;

    const SignalDS& signals() const { return _signals; }
    const PowerDS& power() const { return _power; }
    const IomuxIndex& iomux() const { return _iomux; }
    const PinPanelDS& pins() const { return _pins; }
    const RoutePanelDS& routes() const { return _routes; }
    // The two tables a user changes: the Pin page's filters, sort keys and
    // routes, and the IOmux page's routed signals. Handed to the page that owns
    // those changes.
    PinPanelDS& pins() { return _pins; }
    RoutePanelDS& routes() { return _routes; }

    // A board read as a snapshot, each pin's function decided on a pin table
    // of its own, so that the Pin page's routes and filters stay as they are.
    BoardSnapshot snapshot(const std::string& chip_name, const RegisterValues& values) const;

private:
    OpenChip(std::shared_ptr<const ChipDoc> owned, const ChipValue& description);
    static const ChipValue& checked(const ChipValue& description);

    std::shared_ptr<const ChipDoc> _owned;
    const ChipValue& _chip;
    // Built in this order, the order in which the window always built them,
    // so that a description with several faults is refused for the same one.
    SignalDS _signals;
    PinPanelDS _pins;
    PowerDS _power;
    RoutePanelDS _routes;
    IomuxIndex _iomux;
};

}  // namespace lumaro
