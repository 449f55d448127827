#pragma once
// Did a register write take? After a write the register is read back and only
// the bits the write meant to set are compared: the field it names, and of
// that, on a register with a write-enable mask, only the bits it enabled.
#include <cstdint>

namespace lumaro {

// The bits of the register that a write of word into a field (its bits in
// place, 0: the whole register) means to set. A word whose high half enables
// bits of a field in the low half is a write-enable write: only the enabled
// bits of the field change.
uint32_t written_bits(uint32_t word, uint32_t field);

// The bits an IOMUX write sets: its write-enable half, moved down.
constexpr uint32_t enabled_bits(uint32_t word) { return word >> 16; }

struct ReadBack {
    bool taken = true;
    // The field's value as written and as read, shifted down to bit 0.
    uint32_t expected = 0;
    uint32_t read = 0;
    bool operator==(const ReadBack&) const = default;
};

// Compares the bits of the register read back with those the word set.
ReadBack compare_read_back(uint32_t word, uint32_t bits, uint32_t read_word);

}  // namespace lumaro
