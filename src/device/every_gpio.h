#pragma once
// Every GPIO of the chip read at once, as the GPIO page reads one: for the
// table of every line, the full board snapshot and the device-tree export.
// The reads go to the board in a few large batches, so a progress count can
// be shown and the work stopped between them.
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "model/gpio_port.h"

namespace lumaro {

class Device;

struct GpioReading {
    std::string gpio;
    GpioRowCells cells;
    GpioRowValues values;
    std::vector<std::string> lines;  // the GPIO page's Output lines

    // The first line of a step that failed on the board; empty when none.
    std::string failure() const;
};

// The GPIOs listed in gpio_op_data's members, in order.
std::vector<std::string> gpio_members(const ChipValue& gpio_op_data);

// Called after each batch with how many GPIOs are read; false stops the
// work before the next batch.
using GpioProgress = std::function<bool(std::size_t done, std::size_t total)>;

// Words per exchange: large enough that a chip of a few hundred GPIOs takes a
// handful of exchanges, small enough that the count moves on a slow board.
inline constexpr std::size_t kEveryGpioBatchWords = 512;

// Called after each batch with that batch's readings, in order, and the
// count; false stops the work before the next batch.
using GpioBatchSink =
    std::function<bool(std::span<const GpioReading> batch, std::size_t done, std::size_t total)>;

// Reads the GPIOs that start names, each from the cells it starts with (a
// cell whose reading matches nothing keeps its text, as on the GPIO page's
// Read), and returns their readings in order; fewer when each_batch stopped
// the work. The batches are read_every_gpio's.
std::vector<GpioReading> read_gpio_batches(Device& device, const ChipValue& gpio_op_data, const RegisterAccess& io,
                                           std::vector<GpioReading> start, const GpioBatchSink& each_batch,
                                           std::size_t batch_words = kEveryGpioBatchWords);

// Reads the GPIOs (every member when gpios is empty) and returns their
// readings in order; fewer when progress stopped the work. A step that fails
// marks its own line and empties its own cell, as a single read does. A batch
// holds whole GPIOs, at least one, until it has batch_words words or more.
std::vector<GpioReading> read_every_gpio(Device& device, const ChipValue& gpio_op_data, const RegisterAccess& io,
                                         const GpioProgress& progress = {}, std::vector<std::string> gpios = {},
                                         std::size_t batch_words = kEveryGpioBatchWords);

}  // namespace lumaro
