// Hexadecimal numbers as descriptions and users write them.
#include <gtest/gtest.h>

#include "model/hex.h"

using namespace lumaro;

// Checks that parse_hex reads base 16 with or without a prefix, up to 32 bits, that
// parse_auto_base takes the base from the prefix, and that hex_lower prints without padding.
TEST(Hex, ParsingRules) {
    EXPECT_EQ(parse_hex("0xFF0A"), 0xFF0Au);
    EXPECT_EQ(parse_hex("ff0a"), 0xFF0Au);
    EXPECT_EQ(parse_hex("0XfFfFfFfF"), 0xFFFFFFFFu);
    for (const char* bad : {"", "0x", "0x1g", "100000000", "-1", " 12"})
        EXPECT_THROW(parse_hex(bad), std::invalid_argument) << bad;
    EXPECT_EQ(parse_auto_base("0x10"), 16u);
    EXPECT_EQ(parse_auto_base("10"), 10u);
    // A leading zero means octal here.
    EXPECT_EQ(parse_auto_base("010"), 8u);
    EXPECT_EQ(parse_auto_base("0"), 0u);
    EXPECT_THROW(parse_auto_base("ff"), std::invalid_argument);
    EXPECT_EQ(hex_lower(0xFD5F8000u), "0xfd5f8000");
    EXPECT_EQ(hex_lower(0), "0x0");
}
