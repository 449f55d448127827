// A GPIO setting record of a description: its names and field values.
#include <gtest/gtest.h>

#include "model/setting_record.h"
#include "support/chip_json.h"

using namespace lumaro;

TEST(SettingRecord, NamesAndFieldValuesOfBothForms) {
    const ChipDoc single = chip_text(R"({"address":"0xfd5f9000","offset":4,"length":2,
        "none":"0x00300000","up":"0x00300010","down":"0x00300020"})");
    EXPECT_EQ(setting_names(single), (std::vector<std::string>{"none", "up", "down"}));
    EXPECT_EQ(setting_field_value(single, "down"), 2u);
    EXPECT_EQ(field_value(single, 0xFFFFFF1Fu), 1u);

    // Members may come in any order among the first three.
    const ChipDoc reordered = chip_text(R"({"length":1,"offset":0,"address":"ff","on":"0x1"})");
    EXPECT_EQ(setting_names(reordered), (std::vector<std::string>{"on"}));
    EXPECT_TRUE(setting_names(chip_text(R"({"address":"ff","offset":0,"length":1})")).empty());

    // Two records of lengths 2 and 1: bit 2 comes from the second record.
    const ChipDoc array = chip_text(R"([
        {"address":"0xfd5fa000","offset":0,"length":2,"level0":"0x00030000","level5":"0x00030001"},
        {"address":"0xfd5fa004","offset":8,"length":1,"level0":"0x01000000","level5":"0x01000100"}])");
    EXPECT_EQ(setting_names(array), (std::vector<std::string>{"level0", "level5"}));
    EXPECT_EQ(setting_field_value(array, "level5"), 0b101u);
    EXPECT_EQ(joined_field_value(array, {0x2u, 0x100u}), 0b110u);
    EXPECT_THROW(setting_field_value(array, "level9"), std::exception);
}
