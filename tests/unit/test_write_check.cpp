// The read-back comparison after a register write: which bits a write means
// to set, and whether the board holds them.
#include <gtest/gtest.h>

#include "model/write_check.h"

using namespace lumaro;

namespace {

// The high half of a word can be a write-enable mask for the low half. Where it overlaps the
// field, only the enabled field bits count: 0x00040004 enables bit 2, so field 0xc gives 0x4. With
// no overlap, as in 0x00010030 with field 0x30, the word is taken as plain and the whole field
// counts.
TEST(WriteCheck, BitsAWriteMeansToSet) {
    struct Case {
        const char* what;
        // A field of 0 stands for the whole register and gives all 32 bits, even when the high
        // half looks like a mask.
        uint32_t word, field, bits;
    } cases[] = {
        {"plain register, one field", 0x00000030, 0x00000030, 0x00000030},
        {"plain register, field cleared", 0x00000000, 0x000000f0, 0x000000f0},
        {"plain register, whole word", 0x12345678, 0, 0xffffffff},
        {"write-enable covers the field", 0x000c0008, 0x0000000c, 0x0000000c},
        {"write-enable covers part of it", 0x00040004, 0x0000000c, 0x00000004},
        {"write-enable, whole register", 0x0f001100, 0, 0xffffffff},
        {"field in the high half is never a mask", 0x00300030, 0x00300000, 0x00300000},
        {"high-half bits beside the field", 0x00010030, 0x00000030, 0x00000030},
    };
    for (const Case& c : cases) EXPECT_EQ(written_bits(c.word, c.field), c.bits) << c.what;
    // The mask is the high half moved down 16 bits, whatever the field.
    EXPECT_EQ(enabled_bits(0x0f001100), 0x0f00u);
}

TEST(WriteCheck, ReadBackComparesOnlyTheWrittenBits) {
    struct Case {
        const char* what;
        // Bits outside this mask may read back as anything.
        uint32_t word, bits, read;
        // Both values are masked, then shifted down to the mask's lowest bit: 0x000c0008 under
        // 0x000c gives 0x2, and a read of 0x4 gives 0x1.
        ReadBack result;
    } cases[] = {
        {"taken", 0x0f001100, 0x0f00, 0x00001100, {true, 0x1, 0x1}},
        {"other fields differ", 0x0f001100, 0x0f00, 0x0000f1ff, {true, 0x1, 0x1}},
        {"field kept its old value", 0x0f001100, 0x0f00, 0x00000000, {false, 0x1, 0x0}},
        {"part of the field stuck", 0x000c0008, 0x000c, 0x00000004, {false, 0x2, 0x1}},
        {"cleared field still set", 0x00f00000, 0x00f0, 0x00000050, {false, 0x0, 0x5}},
        {"whole word", 0x12345678, 0xffffffff, 0x12345678, {true, 0x12345678, 0x12345678}},
        {"whole word, one bit off", 0x12345678, 0xffffffff, 0x12345679, {false, 0x12345678, 0x12345679}},
        {"top bit", 0x80000000, 0x80000000, 0x00000000, {false, 0x1, 0x0}},
    };
    for (const Case& c : cases) EXPECT_EQ(compare_read_back(c.word, c.bits, c.read), c.result) << c.what;
}

}  // namespace
