/*
 * Works out which register bits a write aims at and compares just those after reading back; the
 * result of written_bits is meant as the bits argument of compare_read_back.
 */
#include "model/write_check.h"

#include <bit>

namespace lumaro {

uint32_t written_bits(uint32_t word, uint32_t field) {
    if (field == 0) field = 0xffffffffu;
    const uint32_t enabled = word >> 16;
    // Word 0x00100010 with field 0x30 enables 0x10, so bit 5 is left out.
    if ((field & 0xffff0000u) == 0 && (enabled & field) != 0) return enabled & field;
    return field;
}

ReadBack compare_read_back(uint32_t word, uint32_t bits, uint32_t read_word) {
    const unsigned shift = bits == 0 ? 0 : static_cast<unsigned>(std::countr_zero(bits));
    ReadBack result;
    result.expected = (word & bits) >> shift;
    result.read = (read_word & bits) >> shift;
    result.taken = result.expected == result.read;
    return result;
}

}  // namespace lumaro
