#pragma once
// Reading every IOMUX register of a chip from the board: the one loop behind
// the window's "Read IOmux" and the command line's read-iomux.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "model/chip_doc.h"
#include "model/register_values.h"

namespace lumaro {

class Device;

// The report lines, as the Output page shows them.
std::string iomux_reading_line(const std::string& name, uint32_t address);
std::string iomux_value_line(uint32_t value);

// The register's address; throws std::invalid_argument naming the register
// when it is not a 32-bit unsigned integer.
uint32_t iomux_register_address(const std::string& name, const ChipValue& reg);

struct IomuxReadSink {
    std::function<void(std::string line)> line;             // each report line, in order
    std::function<void(size_t done, size_t total)> progress;  // after each register (may be empty)
    // Asked between pieces of kIomuxStopPiece registers (may be empty): true
    // stops the reading there. Without it every register goes out at once.
    std::function<bool()> stop;
};

// How many registers go to the board between two looks at the stop request:
// small enough that Cancel answers within a few exchanges, large enough that
// a read is still a handful of exchanges.
inline constexpr size_t kIomuxStopPiece = 8;

// Thrown when the sink's stop asked to end the reading early.
class IomuxReadStopped : public std::runtime_error {
public:
    IomuxReadStopped() : std::runtime_error("reading IOMUX stopped") {}
};

// Reads the registers of iomux_register in document order. Throws on the
// first failure (AdbFailure from the device, std::runtime_error when the
// device is not connected) after the lines of what was read, and
// IomuxReadStopped when the sink's stop asked for it.
RegisterValues read_iomux_registers(Device& device, const ChipValue& iomux_register, const IomuxReadSink& sink);

}  // namespace lumaro
