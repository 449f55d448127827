// Which chip a board carries: the description's identity members, the board's
// compatible strings and identity register, and the verdicts they give.
#include <gtest/gtest.h>

#include "model/chip_identity.h"
#include "support/chip_json.h"

namespace lumaro {
namespace {

// The ChipDoc is a local and dies when this returns, so the ChipIdentity handed back must hold its
// own strings and numbers. A ChipIdentity that pointed into the document would dangle in the tests
// below.
ChipIdentity identity_of(std::string_view text) {
    ChipDoc doc = chip_text(text);
    return chip_identity(doc.root());
}

TEST(ChipIdentity, CompatibleFileSplitsAtNulBytes) {
    using namespace std::string_literals;
    // The s suffix makes a std::string of the literal's full length. Without it, the text would be
    // measured as a C string and end at the first NUL, leaving nothing to split.
    EXPECT_EQ(compatible_strings("halvorn,hv2200-evb\0halvorn,hv2200\0"s),
              (std::vector<std::string>{"halvorn,hv2200-evb", "halvorn,hv2200"}));
    // A missing last NUL and empty strings do not make strings of their own.
    EXPECT_EQ(compatible_strings("a,b\0\0c,d"s), (std::vector<std::string>{"a,b", "c,d"}));
    EXPECT_TRUE(compatible_strings(""s).empty());
}

TEST(ChipIdentity, DescriptionMembers) {
    // The address and mask are hex strings while the value is a plain number, and 8704 is 0x2200.
    // The register test further down gives the value as a string, so both spellings must be read.
    ChipIdentity full = identity_of(R"({"chip": "X", "compatible": ["v,x", "v,x-lite"],
                                        "chip_id": {"address": "0xf4180ff0", "mask": "0xffff", "value": 8704}})");
    EXPECT_EQ(full.compatible, (std::vector<std::string>{"v,x", "v,x-lite"}));
    ASSERT_TRUE(full.chip_id);
    EXPECT_EQ(full.chip_id->address, 0xf4180ff0u);
    EXPECT_EQ(full.chip_id->mask, 0xffffu);
    EXPECT_EQ(full.chip_id->value, 0x2200u);
    EXPECT_TRUE(full.problem.empty());
    EXPECT_TRUE(says_identity(full));

    EXPECT_FALSE(says_identity(identity_of(R"({"chip": "X"})")));
    // A member that cannot be read is said, and counts as absent.
    ChipIdentity bad = identity_of(R"({"chip": "X", "compatible": "v,x", "chip_id": {"address": "0x10"}})");
    // Here compatible is a string where a list is expected, and chip_id lacks its mask and value.
    // Both names must turn up in the problem text, so reading goes on after the first bad member.
    EXPECT_TRUE(bad.compatible.empty());
    EXPECT_FALSE(bad.chip_id);
    EXPECT_NE(bad.problem.find("compatible"), std::string::npos);
    EXPECT_NE(bad.problem.find("chip_id"), std::string::npos);
    // A description that tries to name its chip and fails still counts as saying an identity,
    // unlike the one above that has neither member.
    EXPECT_TRUE(says_identity(bad));
}

TEST(ChipIdentity, VerdictsOfTheDeviceTree) {
    const ChipIdentity hv1100 = identity_of(R"({"chip": "HV1100", "compatible": ["halvorn,hv1100"]})");
    const std::vector<std::string> hv2200_board{"halvorn,hv2200-evb", "halvorn,hv2200"};
    struct Case {
        const char* what;
        std::optional<std::vector<std::string>> board;
        IdentityVerdict verdict;
        std::string text;
    } cases[] = {
        {"another chip's board", hv2200_board, IdentityVerdict::mismatch,
         "This board is not HV1100: its device tree says \"halvorn,hv2200-evb\", \"halvorn,hv2200\", and HV1100 is "
         "\"halvorn,hv1100\""},
        {"any one string matches", std::vector<std::string>{"halvorn,hv1100-evb", "halvorn,hv1100"},
         IdentityVerdict::match, ""},
        {"no device tree", std::nullopt, IdentityVerdict::unknown,
         "The board's identity cannot be told: it has no /proc/device-tree/compatible"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty optional means the board has no device tree, which gives unknown and not
        // mismatch. A match leaves the text empty. For a mismatch, the text quotes every string of
        // the board and those of the description.
        const IdentityCheck check = check_compatible("HV1100", hv1100, c.board);
        EXPECT_EQ(check.verdict, c.verdict);
        EXPECT_EQ(check.text, c.text);
    }
    // The board has strings, but the description has none to compare them with. That is no
    // evidence against the chip, so the verdict is unknown.
    EXPECT_EQ(check_compatible("HVT300", identity_of(R"({"chip": "HVT300"})"), hv2200_board).verdict,
              IdentityVerdict::unknown);
}

TEST(ChipIdentity, VerdictsOfTheIdentityRegister) {
    const ChipIdentity id = identity_of(R"({"chip": "HV2200", "chip_id": {"address": "0xf4180ff0", "mask": "0xffff",
                                                                         "value": "0x2200"}})");
    // Bits outside the mask (the silicon revision) do not count.
    EXPECT_EQ(check_chip_id("HV2200", id, 0x00012200u).verdict, IdentityVerdict::match);
    // 0x00011100 under mask 0xffff leaves 0x1100, which differs from 0x2200. The message shows the
    // masked value and not the whole word, so it can be compared with the description directly.
    const IdentityCheck other = check_chip_id("HV2200", id, 0x00011100u);
    EXPECT_EQ(other.verdict, IdentityVerdict::mismatch);
    EXPECT_EQ(other.text,
              "This board is not HV2200: its identity register 0xf4180ff0 holds 0x1100 in mask 0xffff, and HV2200 has "
              "0x2200 there");
    // A register that could not be read gives unknown, never mismatch. The reason passed in must
    // reach the text, but the rest of the wording is left free.
    const IdentityCheck unread = check_chip_id("HV2200", id, std::nullopt, "memory read failed");
    EXPECT_EQ(unread.verdict, IdentityVerdict::unknown);
    EXPECT_NE(unread.text.find("memory read failed"), std::string::npos);
}

}  // namespace
}  // namespace lumaro
