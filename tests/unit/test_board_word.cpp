// "Read a word or fail": no board is a failure of one type and one text
// family, never a word.
#include <gtest/gtest.h>

#include "device/board_access.h"

namespace lumaro {
namespace {

TEST(BoardWord, NoDeviceFailsWithTheOneFamilyOfTexts) {
    try {
        read_board_word(nullptr, 0xff000010);
        ADD_FAILURE() << "a word without a board";
    } catch (const NotConnected& e) {
        EXPECT_STREQ(e.what(), "the device is not connected: reading 0xff000010");
    }
    // The GPIO commands' access fails the same way, for reads and writes.
    const RegisterAccess access = board_register_access(nullptr, nullptr, "GPIO");
    EXPECT_THROW(access.read(0x10), NotConnected);
    EXPECT_THROW(access.write(0x10, 1, WriteNote{1, "gpio0a0 dr=high"}), NotConnected);
    EXPECT_EQ(access.read_line(0x10), "io -l 4 0x10");
}

}  // namespace
}  // namespace lumaro
