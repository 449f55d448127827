// The GPIO page's command search: what the result box shows for what the user
// typed, and when it keeps its text.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "model/gpio_search.h"
#include "support/chip_json.h"

using namespace lumaro;

namespace {

// gpio0a0 has a record in every table (set_gpio's texts in upper case, to
// show they are copied as stored); gpio0a1 has an array pull and a two-record
// Schmitt field; gpio0b0 has a one-bit Schmitt field without input enable and
// an output level without direction record; gpio1a1 has an array Schmitt of
// one one-bit record; gpio1a10 has nothing.
const Json kOpJson = Json::parse(R"({
  "members": ["gpio0a0", "gpio0a1", "gpio0b0", "gpio1a1", "gpio1a10"],
  "set_gpio": {"gpio0a0": {"address": "0xFD5F8000", "offset": 0, "length": 4, "value": "0x000F0000"}},
  "pull_gpio": {
    "gpio0a0": {"address": "0xfd5f9000", "offset": 0, "length": 2,
                "none": "0x00030000", "up": "0x00030001", "down": "0x00030002"},
    "gpio0a1": [{"address": "0xfd5f9010", "offset": 14, "length": 2, "none": "0xc0000000", "up": "0xc0004000"},
                {"address": "0xfd5f9014", "offset": 0, "length": 1, "none": "0x00010000", "up": "0x00010001"}]
  },
  "ds_gpio": {"gpio0a0": {"address": "0xfd5f9100", "offset": 4, "length": 2, "ds0": "0x00300000", "ds1": "0x00300010"}},
  "schmitt_gpio": {
    "gpio0a0": {"address": "0xfd5fa000", "offset": 0, "length": 1, "noschmitt": "0x00010000", "schmitt": "0x00010001"},
    "gpio0a1": [{"address": "0xfd5fa010", "offset": 0, "length": 1, "noschmitt": "0x00010000", "schmitt": "0x00010001"},
                {"address": "0xfd5fa014", "offset": 0, "length": 1, "noschmitt": "0x00010000", "schmitt": "0x00010001"}],
    "gpio0b0": {"address": "0xfd5fa020", "offset": 2, "length": 1, "noschmitt": "0x00040000", "schmitt": "0x00040004"},
    "gpio1a1": [{"address": "0xfd5fa030", "offset": 0, "length": 1, "noschmitt": "0x00010000", "schmitt": "0x00010001"}]
  },
  "ddr_gpio": {"gpio0a0": {"address": "0xfd8a0008", "offset": 0, "length": 1, "input": "0x00010000", "output": "0x00010001"}},
  "dr_gpio": {
    "gpio0a0": {"address": "0xfd8a0000", "offset": 0, "length": 1, "low": "0x00010000", "high": "0x00010001"},
    "gpio0b0": {"address": "0xfd8a0000", "offset": 8, "length": 1, "low": "0x01000000", "high": "0x01000100"}
  },
  "input_gpio": {
    "gpio0a0": {"address": "0xfd5fb000", "offset": 0, "length": 1, "disable": "0x00010000", "enable": "0x00010001"},
    "gpio0a1": {"address": "0xfd5fb010", "offset": 0, "length": 1, "disable": "0x00010000", "enable": "0x00010001"},
    "gpio1a1": {"address": "0xfd5fb030", "offset": 0, "length": 1, "disable": "0x00010000", "enable": "0x00010001"}
  },
  "gpio_read": {"gpio0a0": {"address": "0xfd8a0070", "offset": 0, "length": 1}}
})");
// The intact chip used by the searches below; the broken variant further down is made from a copy
// of kOpJson.
const ChipDoc kOp = chip_doc(kOpJson);

// Puts a line break between the lines and none after the last, which is how the result box text
// ends. An empty list gives an empty string.
std::string join(const std::vector<std::string>& lines) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
    return out;
}

// The headers are written out by hand, not built with gpio_search_header, so that a mistake in
// that function cannot hide in the expected texts. A seven-letter name leaves 38 - 7 = 31 signs:
// 15 on the left, 16 on the right.
const std::string kHead0a0 = "===============gpio0a0================";
const std::string kHead0a1 = "===============gpio0a1================";
const std::string kHead0b0 = "===============gpio0b0================";
const std::string kHead1a1 = "===============gpio1a1================";
const std::string kHead1a10 = "===============gpio1a10===============";  // even fill

// The full listing, in the fixed order of the sections. Two of them put another table's command
// first: a one-bit Schmitt setting is preceded by input enable (0xfd5fb000), and an output level
// by the switch to output (0xfd8a0008). The addresses and words are the stored texts, so the mux
// line keeps its capitals.
const std::vector<std::string> kAll0a0 = {
    kHead0a0,
    "//iomux",
    "set iomux: io -4 0xFD5F8000 0x000F0000;",
    "//pull",
    "set none: io -4 0xfd5f9000 0x00030000;",
    "set up: io -4 0xfd5f9000 0x00030001;",
    "set down: io -4 0xfd5f9000 0x00030002;",
    "//drive strength",
    "set ds0: io -4 0xfd5f9100 0x00300000;",
    "set ds1: io -4 0xfd5f9100 0x00300010;",
    "//schmitt",
    "set noschmitt: io -4 0xfd5fb000 0x00010001;io -4 0xfd5fa000 0x00010000;",
    "set schmitt: io -4 0xfd5fb000 0x00010001;io -4 0xfd5fa000 0x00010001;",
    "//direction",
    "set input: io -4 0xfd8a0008 0x00010000;",
    "set output: io -4 0xfd8a0008 0x00010001;",
    "//output low or high",
    "set low: io -4 0xfd8a0008 0x00010001;io -4 0xfd8a0000 0x00010000;",
    "set high: io -4 0xfd8a0008 0x00010001;io -4 0xfd8a0000 0x00010001;",
    "//read gpio input value",
    "read gpio: io -4 0xfd8a0070;",
};

// The sections follow the order of the full listing, not the order in which the options were
// typed. The level commands carry the direction word even though the direction section is there
// too, so a line can be copied on its own.
const std::vector<std::string> kDirAndLevel0a0 = {
    kHead0a0,
    "//direction",
    "set input: io -4 0xfd8a0008 0x00010000;",
    "set output: io -4 0xfd8a0008 0x00010001;",
    "//output low or high",
    "set low: io -4 0xfd8a0008 0x00010001;io -4 0xfd8a0000 0x00010000;",
    "set high: io -4 0xfd8a0008 0x00010001;io -4 0xfd8a0000 0x00010001;",
};

}  // namespace

TEST(GpioSearch, HelpTextByteForByte) {
    // Some of these lines end in blanks, which are part of the text; an editor that trims them
    // would break the comparison.
    const char* lines[21] = {
        "***********GPIO Command Help***********",
        "gpio [mux|pull|ds|smt|ddr|dr|ext]",
        "examples:",
        "1.gpio0a0 //show all of io commands for gpio0a0",
        "2.gpio0a0 mux //show io command about set gpio0a0 iomux ",
        "3.gpio0a0 pull //show io command about set gpio0a0 pull",
        "4.gpio0a0 ds //show io command about set gpio0a0 drive strength",
        "5.gpio0a0 smt //show io command about set gpio0a0 schmitt",
        "6.gpio0a0 ddr //show io command about set gpio0a0 direction",
        "7.gpio0a0 dr //show io command about set gpio0a0 output low or high",
        "8.gpio0a0 ddr|dr//show ddr and dr result for gpio0a0",
        "9.gpio0a0 ext //show io command about read gpio0a0 value in input mode",
        "",
        "gpio name can support regex",
        "examples:",
        "1.gpio0 //match with start of gpio0",
        "2.gpio0[a-c] //match with start of gpio0a|gpio0b|gpio0c",
        "3.gpio[02]a //match with start of gpio0a|gpio2a",
        "4.gpio0.0 //match with gpio0a0|gpio0b0|gpio0c0|gpio0d0",
        "5.gpio0[bd][1-3] //match with gpio0b1|gpio0b2|gpio0b3|gpio0d1|gpio0d2|gpio0d3    ",
        "",
    };
    std::string expected;
    // Each line is preceded by a line break and four blanks, the empty ones included. So the text
    // begins with a line break and ends with four blanks.
    for (const char* line : lines) expected += std::string("\n    ") + line;
    EXPECT_EQ(HELP_MSG, expected);
}

TEST(GpioSearch, HeaderCentresTheName) {
    // The header is filled up to 38 characters. With 37 letters one sign is left and it goes to
    // the right; with 38 there is no room for any, and a name of 41 letters comes out whole, not
    // cut off.
    struct Case {
        std::string name;
        std::string expected;
    } cases[] = {
        {"gpio0a0", std::string(15, '=') + "gpio0a0" + std::string(16, '=')},   // odd fill: smaller half left
        {"gpio0a10", std::string(15, '=') + "gpio0a10" + std::string(15, '=')},
        {std::string(37, 'g'), std::string(37, 'g') + "="},
        {std::string(38, 'g'), std::string(38, 'g')},
        {std::string(41, 'g'), std::string(41, 'g')},
    };
    for (const auto& c : cases) EXPECT_EQ(gpio_search_header(c.name), c.expected) << c.name;
}

TEST(GpioSearch, ResultTextForInput) {
    using Text = std::optional<std::string>;
    // No value means that the box keeps the text it has, which is different from showing an empty
    // one.
    const Text keep = std::nullopt;
    // Letter case does not matter in the name, the options or "help", and a message that quotes
    // the input quotes it in lower case. The input is split at single blanks and the second piece
    // holds the options: "gpio0a0 ddr extra" ignores the third piece, and two blanks make the
    // second piece empty.
    struct Case {
        const char* input;
        Text expected;
    } cases[] = {
        {"help", std::string(HELP_MSG)},
        {"HeLP", std::string(HELP_MSG)},
        {"hel", keep},                      // fewer than 4 characters
        {"gpi", keep},
        {"gpi0a0", keep},                   // does not begin with gpio
        {" gpio0a0", keep},
        {"gpio9", "Not found any gpio can match with gpio9"},
        {"GPIO9Z", "Not found any gpio can match with gpio9z"},
        {"gpio0[", keep},                   // not a regular expression
        {"gpio0a0", join(kAll0a0)},
        {"GPIO0A0", join(kAll0a0)},
        {"gpio0_a0", join(kAll0a0)},                 // the function name's form
        {"GPIO0_A0 ddr|dr", join(kDirAndLevel0a0)},
        {"gpio0a0 ddr|dr", join(kDirAndLevel0a0)},
        {"gpio0a0 dr|ddr", join(kDirAndLevel0a0)},
        {"gpio0a0 DR|bogus|ddr|dr", join(kDirAndLevel0a0)},
        {"gpio0a0 bogus", kHead0a0},        // no known option: only the header
        {"gpio0a0  ddr", kHead0a0},         // two blanks: the option piece is empty
        {"gpio0a0 ddr extra", join({kHead0a0, "//direction", "set input: io -4 0xfd8a0008 0x00010000;",
                                    "set output: io -4 0xfd8a0008 0x00010001;"})},
        // A prefix match: gpio1a1 finds gpio1a10 too; "." is any character.
        {"gpio1a1 ext", join({kHead1a1, "//read gpio input value",
                              "read gpio: no command data", kHead1a10,
                              "//read gpio input value", "read gpio: no command data"})},
        {"gpio0.0 mux", join({kHead0a0, "//iomux", "set iomux: io -4 0xFD5F8000 0x000F0000;", kHead0b0, "//iomux",
                              "set iomux: no command data"})},
        {"gpio1a10 pull|ds|smt|ddr|dr",
         join({kHead1a10, "//pull", "set pull: no command data", "//drive strength",
               "set drive strength: no command data", "//schmitt", "set schmitt: no command data", "//direction",
               "set ddr: no command data", "//output low or high", "set dr: no command data"})},
        // The array form: one command per record, the names of the first.
        {"gpio0a1 pull", join({kHead0a1, "//pull", "set none: io -4 0xfd5f9010 0xc0000000;io -4 0xfd5f9014 0x00010000;",
                               "set up: io -4 0xfd5f9010 0xc0004000;io -4 0xfd5f9014 0x00010001;"})},
        // Two one-bit records make a two-bit field: no input enable.
        {"gpio0a1 smt",
         join({kHead0a1, "//schmitt", "set noschmitt: io -4 0xfd5fa010 0x00010000;io -4 0xfd5fa014 0x00010000;",
               "set schmitt: io -4 0xfd5fa010 0x00010001;io -4 0xfd5fa014 0x00010001;"})},
        // One one-bit record in array form is a one-bit field.
        {"gpio1a1 smt",
         join({kHead1a1, "//schmitt",
               "set noschmitt: io -4 0xfd5fb030 0x00010001;io -4 0xfd5fa030 0x00010000;",
               "set schmitt: io -4 0xfd5fb030 0x00010001;io -4 0xfd5fa030 0x00010001;",
               kHead1a10, "//schmitt", "set schmitt: no command data"})},
        // Without input enable or direction record the commands stand alone.
        {"gpio0b0 smt|dr", join({kHead0b0, "//schmitt", "set noschmitt: io -4 0xfd5fa020 0x00040000;",
                                 "set schmitt: io -4 0xfd5fa020 0x00040004;", "//output low or high",
                                 "set low: io -4 0xfd8a0000 0x01000000;", "set high: io -4 0xfd8a0000 0x01000100;"})},
    };
    // One pass covers three kinds of input: those that are ignored, those that give the help or
    // the "not found" message, and those that list commands for the matching GPIOs.
    for (const auto& c : cases) {
        Text got = gpio_search_text(&kOp.root(), c.input);
        // Checked first, and fatally, so that the texts are compared only when both sides agree on
        // whether there is one. The input is printed to identify the failing case.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.input;
        if (got) {
            EXPECT_EQ(*got, *c.expected) << c.input;
        }
    }
}

TEST(GpioSearch, EveryGpioInMemberOrder) {
    // The bare word is the shortest input that is accepted as a name. As a prefix it matches all
    // five members.
    auto text = gpio_search_text(&kOp.root(), "gpio");
    ASSERT_TRUE(text);
    std::vector<std::string> headers;
    size_t start = 0;
    // Walks through the text line by line. The bound includes the end of the text so that an empty
    // last line would still be visited; the loop normally leaves through the break after the last
    // line, where no further line break is found.
    while (start <= text->size()) {
        size_t end = text->find('\n', start);
        std::string line = text->substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A search that may start at position 0 only, in other words a test for the beginning of
        // the line. Section titles start with "//" and commands with "set" or "read", so the signs
        // pick out the headers.
        if (line.rfind("===", 0) == 0) headers.push_back(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    EXPECT_EQ(headers, (std::vector<std::string>{kHead0a0, kHead0a1, kHead0b0, kHead1a1,
                                                  kHead1a10}));
    // The first GPIO's block is exactly its full listing.
    EXPECT_EQ(text->substr(0, join(kAll0a0).size() + 1), join(kAll0a0) + "\n");
}

TEST(GpioSearch, NoChipAndBrokenRecords) {
    // Without a chip even "help" gives no text, although the help does not depend on chip data:
    // the missing chip is checked before the input.
    EXPECT_FALSE(gpio_search_text(nullptr, "gpio0a0"));
    EXPECT_FALSE(gpio_search_text(nullptr, "help"));

    // A record without the member a command copies is a broken chip
    // description: the caller keeps the box as it is.
    Json broken_json = kOpJson;
    // Removes the address from one pull record and leaves the other tables whole.
    broken_json["pull_gpio"]["gpio0a0"].erase("address");
    const ChipDoc broken = chip_doc(broken_json);
    // A missing member is not reported as "no command data", which stands for a missing record; it
    // throws, and the caller has to catch it.
    EXPECT_ANY_THROW(gpio_search_text(&broken.root(), "gpio0a0 pull"));
    // The same broken chip still answers a search for another property, because just the tables
    // asked for are read.
    EXPECT_TRUE(gpio_search_text(&broken.root(), "gpio0a0 ds"));
}
