#pragma once
// Reads that a walk over the chip makes one register at a time (a GPIO's
// settings, the mode selects of Check IOmux, the IO-domain voltages), sent to
// the board in one batch first. The walk is run once with a reader that only
// notes what it reads, so the board sees one exchange instead of one per word.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/gpio_port.h"

namespace lumaro {

class Device;

using WordReader = std::function<uint32_t(uint32_t address)>;

// The addresses dry_run reads, in the order of their first read, each once.
// Its reader answers 0; whatever dry_run does with the answers is its own,
// and a failure in it is left to the real walk.
std::vector<uint32_t> addresses_read(const std::function<void(const WordReader&)>& dry_run);

// The words at addresses, read from the board in one batch. A read that fails
// ends the batch quietly: that word and the ones after it, and any address
// not asked for, are read alone when asked for, so each failure still reaches
// the step that needs the word, with the device's own text.
class BatchedWords {
public:
    // device may be null: every word then fails as read_board_word does.
    BatchedWords(Device* device, const std::vector<uint32_t>& addresses);
    BatchedWords(Device& device, const std::vector<uint32_t>& addresses) : BatchedWords(&device, addresses) {}
    // The same in pieces of `piece` words; after each piece, go_on hears how
    // many words were read of how many, and false stops the reading there
    // (stopped() then says so).
    BatchedWords(Device* device, const std::vector<uint32_t>& addresses, size_t piece,
                 const std::function<bool(size_t done, size_t total)>& go_on);

    bool stopped() const { return _stopped; }

    // The word at address, as read_board_word gives it.
    uint32_t operator()(uint32_t address) const;
    WordReader reader() const {
        return [this](uint32_t address) { return (*this)(address); };
    }

private:
    Device* _device;
    std::unordered_map<uint32_t, uint32_t> _words;
    bool _stopped = false;
};

// read_gpio_port, with the GPIO's reads sent to the board in one batch.
std::vector<std::string> read_gpio_port_batched(Device& device, const ChipValue& gpio_op_data, const std::string& gpio,
                                                RegisterAccess io, GpioRowCells& cells);

// The device's own lines for the cmd= pieces.
void describe_commands(RegisterAccess& io, const Device& device);

}  // namespace lumaro
