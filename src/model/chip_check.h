#pragma once
// Validation of a chip description for the people who write them: everything
// that opening the chip and the commands rely on, and the references between
// its parts (signal to pin, register and field; GPIO names to the per-GPIO
// tables and power domains; mode-select records to peripherals and modes).
#include <string>
#include <vector>

#include "model/chip_doc.h"

namespace lumaro {

// One line per problem, "<JSON path>: <what is wrong>", in document order of
// the checks; empty when the description is sound. Paths join member names
// with "." and give array elements as "[i]", for example
// "ip.UART2.map.UART2_TX_M0: signal entry must be an array of 6 strings".
std::vector<std::string> check_chip_description(const ChipValue& doc);

}  // namespace lumaro
