/*
 * Turns a walk that reads registers one by one into a batch followed by the walk itself.
 * addresses_read runs the walk against a reader that answers zeros and collects what it asks for;
 * BatchedWords fetches those words through IoReadEach, then answers from its map and reads the
 * board singly for whatever the map lacks. The dry run has to come first, since its list is what
 * the batch asks for.
 */
#include "device/batched_reads.h"

#include <algorithm>
#include <span>
#include <unordered_set>

#include "device/board_word.h"
#include "device/device.h"
#include "model/log.h"

namespace lumaro {

std::vector<uint32_t> addresses_read(const std::function<void(const WordReader&)>& dry_run) {
    std::vector<uint32_t> addresses;
    std::unordered_set<uint32_t> seen;
    try {
        dry_run([&](uint32_t address) {
            // A walk reading A, B, A yields A, B: insert reports true only for a first sighting.
            if (seen.insert(address).second) addresses.push_back(address);
            // A walk that picks its next register by a value read may branch differently on zero;
            // addresses missed that way are read singly later.
            return uint32_t{0};
        });
    } catch (const std::exception&) {
        // The real walk meets the same failure and reports it.
    }
    return addresses;
}

BatchedWords::BatchedWords(Device* device, const std::vector<uint32_t>& addresses) : _device(device) {
    // The map stays empty here, so each later lookup goes to read_board_word, which throws for a
    // null device.
    if (addresses.empty() || !device || !device->HasConnected()) return;
    try {
        device->IoReadEach(addresses, [&](size_t i, uint32_t value) { _words[addresses[i]] = value; });
    } catch (const std::exception& e) {
        // Words delivered before the failure stay in the map and are still served from it.
        LOG_DEBUG("batched read stopped after {} of {} words: {}", _words.size(), addresses.size(), e.what());
    }
}

BatchedWords::BatchedWords(Device* device, const std::vector<uint32_t>& addresses, size_t piece,
                           const std::function<bool(size_t done, size_t total)>& go_on)
    : _device(device) {
    if (addresses.empty() || !device || !device->HasConnected()) return;
    // A piece of 0 would never advance the loop.
    piece = std::max<size_t>(piece, 1);
    try {
        for (size_t first = 0; first < addresses.size(); first += piece) {
            // Ten addresses in pieces of 4 go out as 4, 4 and 2, and go_on hears 4, 8 and 10 of
            // 10.
            const std::span<const uint32_t> part(addresses.data() + first, std::min(piece, addresses.size() - first));
            // The index counts within the part, not within addresses.
            device->IoReadEach(part, [&](size_t i, uint32_t value) { _words[part[i]] = value; });
            if (!go_on(first + part.size(), addresses.size())) {
                _stopped = true;
                return;
            }
        }
    } catch (const std::exception& e) {
        LOG_DEBUG("batched read stopped after {} of {} words: {}", _words.size(), addresses.size(), e.what());
    }
}

uint32_t BatchedWords::operator()(uint32_t address) const {
    if (auto it = _words.find(address); it != _words.end()) return it->second;
    return read_board_word(_device, address);
}

std::vector<std::string> read_gpio_port_batched(Device& device, const ChipValue& gpio_op_data, const std::string& gpio,
                                                RegisterAccess io, GpioRowCells& cells) {
    // The dry run fills a copy, so cells made from zero answers never reach the caller's.
    GpioRowCells scratch = cells;
    RegisterAccess dry = io;
    const std::vector<uint32_t> addresses = addresses_read([&](const WordReader& read) {
        dry.read = read;
        read_gpio_port(gpio_op_data, gpio, dry, scratch);
    });
    BatchedWords words(&device, addresses);
    // The reader points at words, which therefore has to outlive the walk below.
    io.read = words.reader();
    return read_gpio_port(gpio_op_data, gpio, io, cells);
}

void describe_commands(RegisterAccess& io, const Device& device) {
    // Both lambdas hold the device by reference: it must outlive io and its copies.
    io.read_text = [&device](uint32_t address) { return device.ReadCommandText(address); };
    io.write_text = [&device](uint32_t address, uint32_t word) { return device.WriteCommandText(address, word); };
}

}  // namespace lumaro
