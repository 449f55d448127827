// Chip descriptions spoiled one member at a time: every member the program
// reads, given every wrong kind of value. Opening one either works or fails
// with its cause, never a crash; and whatever fails to open is reported by
// the chip checker too, so `lumaro-jst check` warns before a user finds out.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "model/chip_check.h"
#include "open_chip.h"
#include "support/chip_json.h"

using namespace lumaro;

namespace {

// A small sound chip: two pins, a GPIO and a UART, one IOMUX register.
Json sound_chip() {
    std::ifstream in(std::string(LUMARO_FIXTURES_DIR) + "/chips/broken_signal_entry_five_strings.json");
    Json chip = Json::parse(in);
    chip["ip"]["UART2"]["map"]["UART2_TX_M0"].push_back("gpio0a0_sel");
    return chip;
}

// Every path below the root, as JSON pointers, parents before children.
void collect_paths(const Json& value, const Json::json_pointer& at, std::vector<Json::json_pointer>& out) {
    if (value.is_object()) {
        for (const auto& [name, member] : value.items()) {
            out.push_back(at / name);
            collect_paths(member, at / name, out);
        }
    } else if (value.is_array()) {
        for (size_t i = 0; i < value.size(); ++i) {
            out.push_back(at / i);
            collect_paths(value[i], at / i, out);
        }
    }
}

}  // namespace

TEST(SpoiledChip, EveryMemberOfEveryWrongKindFailsClearlyOrOpens) {
    const Json sound = sound_chip();
    ASSERT_EQ(fuzz::open_chip(chip_doc(sound), 0x3322), std::nullopt);
    ASSERT_EQ(check_chip_description(chip_doc(sound)), std::vector<std::string>{});

    std::vector<Json::json_pointer> paths;
    collect_paths(sound, Json::json_pointer(), paths);
    const Json wrong[] = {nullptr, true, -1, Json(uint64_t{1} << 32), 1.5, "x", Json::array(), Json::object()};
    size_t refused = 0;
    for (const Json::json_pointer& path : paths) {
        for (const Json& value : wrong) {
            Json spoiled = sound;
            spoiled[path] = value;
            SCOPED_TRACE(path.to_string() + " = " + value.dump());
            const ChipDoc doc = chip_doc(spoiled);
            const std::optional<std::string> why = fuzz::open_chip(doc, 0x3322);
            if (!why) continue;
            ++refused;
            EXPECT_FALSE(why->empty());
            EXPECT_FALSE(check_chip_description(doc).empty()) << "opening fails with: " << *why;
        }
    }
    // The table reaches the members that matter: many spoils are refused.
    EXPECT_GT(refused, paths.size());
}

TEST(SpoiledChip, MembersMissingOneAtATime) {
    const Json sound = sound_chip();
    std::vector<Json::json_pointer> paths;
    collect_paths(sound, Json::json_pointer(), paths);
    for (const Json::json_pointer& path : paths) {
        if (sound[path.parent_pointer()].is_array()) continue;  // an element less is another list, not a gap
        Json spoiled = sound;
        spoiled[path.parent_pointer()].erase(path.back());
        SCOPED_TRACE(path.to_string());
        const ChipDoc doc = chip_doc(spoiled);
        const std::optional<std::string> why = fuzz::open_chip(doc, 0);
        if (why) { EXPECT_FALSE(check_chip_description(doc).empty()) << "opening fails with: " << *why; }
    }
}
