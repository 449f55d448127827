#include "model/open_chip.h"

#include <stdexcept>

#include "model/chip_open.h"

namespace lumaro {

const ChipValue& OpenChip::checked(const ChipValue& description) {
    if (auto problem = chip_open_problem(description)) throw std::runtime_error(*problem);
    // A field that does not fit its register would make every write through
    // it a garbage word: such a description is refused before a page shows it.
    if (auto fault = iomux_field_fault(description.at("iomux_register"))) throw std::runtime_error(*fault);
    return description;
}

// Members are built in declaration order: the checks run before any table.
OpenChip::OpenChip(std::shared_ptr<const ChipDoc> owned, const ChipValue& description)
    : _owned(std::move(owned)),
      _chip(checked(description)),
      _signals(_chip),
      _pins(_chip, ChipValue::empty_object(), &_signals),
      _power(_chip.at("power_domain")),
      _routes(ChipValue::empty_object(), &_signals, &_power),
      _iomux(_chip.at("iomux_register")) {}

namespace {
const ChipValue& root_of(const std::shared_ptr<const ChipDoc>& description) {
    if (!description) throw std::runtime_error("there is no chip description");
    return description->root();
}
}  // namespace

OpenChip::OpenChip(std::shared_ptr<const ChipDoc> description) : OpenChip(description, root_of(description)) {}

OpenChip::OpenChip(const ChipValue& description) : OpenChip(nullptr, description) {}

const ChipValue* OpenChip::ip_mode_sel() const {
    auto it = _chip.find("ip_mode_sel");
    return it == _chip.end() ? nullptr : &*it;
}

BoardSnapshot OpenChip::snapshot(const std::string& chip_name, const RegisterValues& values) const {
    PinPanelDS pins(_chip, ChipValue::empty_object(), &_signals);
    BoardSnapshot snapshot;
    snapshot.chip = chip_name;
    snapshot.registers = snapshot_registers(values, _iomux);
    snapshot.pins = pin_functions(pins, _iomux, values);
    return snapshot;
}

}  // namespace lumaro
