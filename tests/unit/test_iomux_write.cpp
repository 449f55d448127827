// The word written to an IOMUX register, and its companion.
#include <gtest/gtest.h>

#include "model/iomux_write.h"
#include "support/chip_json.h"

using namespace lumaro;

// Checks how a field's offset, width and value become one register word, and how a field's
// companion is found by adding "2" to both the register and the field name.
TEST(IomuxWrite, WordAndCompanion) {
    // The upper half masks the field's bits and the lower half holds the value: 0xF at bit 4 gives
    // 0x00F0 above, and 2 at bit 4 gives 0x0020 below.
    EXPECT_EQ(mux_write_word(4, 4, 2), 0x00F00020u);
    EXPECT_EQ(mux_write_word(12, 4, 0xF), 0xF000F000u);
    EXPECT_EQ(mux_write_word(0, 4, 0), 0x000F0000u);  // clearing writes the mask alone
    const ChipDoc regs = chip_text(R"({
        "GRF_GPIO1A_IOMUX_L": {"address": 4294901760, "fields": ["gpio1a0_sel"], "gpio1a0_sel": [0, 4]},
        "GRF_GPIO1A_IOMUX_L2": {"address": 4294901764, "fields": ["gpio1a0_sel2"], "gpio1a0_sel2": [8, 4]},
        "GRF_GPIO1B_IOMUX_L": {"address": 4294901768, "fields": ["gpio1b0_sel"], "gpio1b0_sel": [0, 4]},
        "GRF_GPIO1B_IOMUX_L2": {"address": 4294901772, "fields": ["other"], "other": [0, 4]}})");
    auto c = companion_field(regs, "GRF_GPIO1A_IOMUX_L", "gpio1a0_sel");
    ASSERT_TRUE(c);
    // 4294901764 is 0xFFFF0004, the address of the "L2" register.
    EXPECT_EQ(c->address, 0xFFFF0004u);
    EXPECT_EQ(mux_write_word(c->offset, c->width, kCompanionValue), 0x0F000800u);
    EXPECT_FALSE(companion_field(regs, "GRF_GPIO1A_IOMUX_L2", "gpio1a0_sel2"));  // ends in "2"
    EXPECT_FALSE(companion_field(regs, "GRF_GPIO1B_IOMUX_L", "gpio1b0_sel"));    // field not listed
    EXPECT_FALSE(companion_field(regs, "GRF_GPIO9_IOMUX", "gpio9a0_sel"));      // no register
}
