// The regulator summary parser: fields, tree shapes, prompts, pieces.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "device/regulator_summary.h"

namespace lumaro {
namespace {

const std::string kHeader = " regulator                      use open bypass  opmode voltage current     min     max\n";
const std::string kDashes = std::string(87, '-') + "\n";

// Names of every node below the root, in pre-order, each prefixed by its depth.
std::vector<std::string> shape(RegulatorTree& tree) {
    std::vector<std::string> names;
    for (RegulatorNode* node : tree.search([](const RegulatorNode&) { return true; })) {
        int depth = 0;
        for (RegulatorNode* p = node->parent(); p; p = p->parent()) ++depth;
        if (depth > 0) names.push_back(std::to_string(depth) + ":" + node->name());
    }
    return names;
}

TEST(SplitLineField, PositionAndBlankSeparatedFields) {
    struct Case {
        const char* line;
        int position;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {"", -1, {}},
        {"    ", -1, {}},
        {"regulator use", 0, {"regulator", "use"}},
        {"    vcc_1v8   2  1800mV ", 4, {"vcc_1v8", "2", "1800mV"}},
        // Only blanks separate and indent: a tab belongs to the field.
        {"\tvcc\t1 x", 0, {"\tvcc\t1", "x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        LineFields got = split_line_field(c.line);
        EXPECT_EQ(got.position, c.position);
        EXPECT_EQ(got.fields, c.fields);
    }
}

TEST(RegulatorSummary, RegulatorChildAndConsumer) {
    auto tree = create_regulator_summary_tree(
        kHeader + kDashes +
        " vcc_sys                          3    3      0 unknown  5000mV     0mA  5000mV  5000mV \n"
        "    vcc_1v8                       2    2      0 unknown  1800mV     0mA  1800mV  1800mV \n"
        "       fe000000.syscon:io-domains-vccio4                        0mA  1800mV  3300mV\n");
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->root().name(), "root");
    EXPECT_EQ(tree->root().headers,
              (std::vector<std::string>{"regulator", "use", "open", "bypass", "opmode", "voltage", "current", "min", "max"}));
    EXPECT_EQ(shape(*tree), (std::vector<std::string>{"1:vcc_sys", "2:vcc_1v8", "3:fe000000.syscon:io-domains-vccio4"}));

    RegulatorNode& vcc_1v8 = *tree->root().children()[0]->children()[0];
    EXPECT_EQ(vcc_1v8.value("voltage"), "1800mV");
    EXPECT_EQ(vcc_1v8.value("use"), "2");
    EXPECT_EQ(vcc_1v8.data.size(), 8u);

    RegulatorNode& consumer = *vcc_1v8.children()[0];
    EXPECT_EQ(consumer.value("current"), "0mA");
    EXPECT_EQ(consumer.value("min"), "1800mV");
    EXPECT_EQ(consumer.value("max"), "3300mV");
    EXPECT_EQ(consumer.value("voltage"), "");
    EXPECT_EQ(consumer.data.count("voltage"), 1u);
    // The page keeps its own entries in the map.
    consumer.data["item"] = "x";
    EXPECT_EQ(consumer.value("item"), "x");
}

TEST(RegulatorSummary, AttachesByIndentationSeenSoFar) {
    auto tree = create_regulator_summary_tree(kHeader + kDashes +
                                              " a 1 2\n"
                                              "    a1 1 2\n"
                                              "       a1x 1\n"
                                              " b 1 2\n"
                                              "    b1 1 2\n"
                                              "       b1x 1\n"
                                              "    b2 1 2\n");
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(shape(*tree), (std::vector<std::string>{"1:a", "2:a1", "3:a1x", "1:b", "2:b1", "3:b1x", "2:b2"}));
}

TEST(RegulatorSummary, PromptLinesAndHeaderSearch) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> shape;
    };
    const Case cases[] = {
        // A first line with "." is dropped before the header search, even if it would pass for a header.
        {"first line with a dot", "regulator v1.0\n" + kHeader + " a 1\n", {"1:a"}},
        {"first line that is no header", "cat summary\n" + kHeader + " a 1\n", {"1:a"}},
        // Old terminals end lines in "\r\n" and end with a prompt.
        {"trailing prompt with @", kHeader + " a 1\r\n root@board:/ # ", {"1:a"}},
        {"trailing empty line", kHeader + kDashes + " a 1\n\n", {"1:a"}},
        // Indentation counts blanks only; a tab starts the name field at 0.
        {"tab-indented line", kHeader + "a 1\n\tb 1\n", {"1:a", "1:\tb"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tree = create_regulator_summary_tree(c.text);
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(tree->root().headers.size(), 9u);
        EXPECT_EQ(shape(*tree), c.shape);
    }
}

TEST(RegulatorSummary, NoHeaderGivesNone) {
    for (const char* text : {"", "\n\n",
                             "cat: /sys/kernel/debug/regulator/regulator_summary: Permission denied\n",
                             "/system/bin/sh: cat: not found\n1|console:/ # "}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(create_regulator_summary_tree(text), nullptr);
    }
}

TEST(RegulatorSummary, ValuesFillColumnsFromTheRight) {
    auto tree = create_regulator_summary_tree("regulator use min max\n"
                                              " full 1 2 3\n"
                                              " exact 0 1 2 3\n"
                                              " surplus 9 8 1 2 3\n");
    ASSERT_NE(tree, nullptr);
    const auto& rows = tree->root().children();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]->data, (std::map<std::string, std::string, std::less<>>{{"use", "1"}, {"min", "2"}, {"max", "3"}}));
    // As many values as titles: the leftmost lands under the first title.
    EXPECT_EQ(rows[1]->value("regulator"), "0");
    EXPECT_EQ(rows[1]->value("use"), "1");
    // More: the surplus on the left is dropped.
    EXPECT_EQ(rows[2]->value("regulator"), "8");
    EXPECT_EQ(rows[2]->value("max"), "3");
}

// Summaries written with the kernel's own format strings: 4.20 and later
// (opmode column; consumers print use, load current, min and max) and before
// (no opmode; consumers print min and max only).
enum class Kernel { Current, Old };

std::string regulator_row(Kernel k, int level, const std::string& name, int use, int voltage, int min, int max) {
    std::string row = fmt::format("{:{}}{:<{}} {:3d} {:4d} {:6d} ", "", level * 3 + 1, name, 30 - level * 3, use, use, 0);
    if (k == Kernel::Current) row += fmt::format("{:>7} ", "normal");
    return row + fmt::format("{:5d}mV {:5d}mA {:5d}mV {:5d}mV \n", voltage, 0, min, max);
}

std::string consumer_row(Kernel k, int level, const std::string& name, int use, int load_ma, int min, int max) {
    std::string row = fmt::format("{:{}}{:<{}} ", "", (level + 1) * 3 + 1, name, 30 - (level + 1) * 3);
    if (k == Kernel::Current)
        return row + fmt::format("{:3d} {:33d}mA{}{:5d}mV {:5d}mV\n", use, load_ma, load_ma && !use ? '*' : ' ', min, max);
    return row + fmt::format("{:37d}mV {:5d}mV\n", min, max);
}

std::string summary(Kernel k) {
    std::string text = k == Kernel::Current
                           ? " regulator                      use open bypass  opmode voltage current     min     max\n" +
                                 std::string(87, '-') + "\n"
                           : " regulator                      use open bypass voltage current     min     max\n" +
                                 std::string(79, '-') + "\n";
    text += regulator_row(k, 0, "vcc_sys", 3, 5000, 5000, 5000);
    text += regulator_row(k, 1, "vcc_1v8_s3", 2, 1800, 1800, 1800);
    text += consumer_row(k, 1, "fe000000.syscon:io-domains-vccio4", 1, 0, 1800, 3300);
    text += consumer_row(k, 1, "deviceless", 0, 0, 0, 0);
    text += regulator_row(k, 1, "ldo5_vccio_sd_with_a_very_long_name", 1, 3300, 1800, 3300);
    // Loaded but not enabled: the kernel sticks "*" on the current, and a
    // five-digit minimum runs into it.
    text += consumer_row(k, 2, "fe310000.mmc-vqmmc", 0, 10, 10000, 12000);
    return text;
}

TEST(RegulatorSummary, KernelFormatsWithPromptsOfEveryShape) {
    struct Case {
        const char* name;
        Kernel kernel;
        std::string before, after;  // around the summary, as the shell printed it
    };
    const Case cases[] = {
        {"4.20+, raw shell", Kernel::Current, "", ""},
        {"before 4.20, raw shell", Kernel::Old, "", ""},
        {"4.20+, root prompt", Kernel::Current, "", "hv2200_evb:/ # "},
        {"4.20+, user prompt", Kernel::Current, "", "hv2200_evb:/ $ "},
        {"4.20+, failed-command prompt", Kernel::Current, "", "1|hv2200_evb:/ # "},
        {"before 4.20, bare prompt", Kernel::Old, "", "# "},
        {"before 4.20, echo and prompt", Kernel::Old, "cat /sys/kernel/debug/regulator/regulator_summary\n",
         "root@hv2200:/ # "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tree = create_regulator_summary_tree(c.before + summary(c.kernel) + c.after);
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(shape(*tree), (std::vector<std::string>{"1:vcc_sys", "2:vcc_1v8_s3",
                                                          "3:fe000000.syscon:io-domains-vccio4", "3:deviceless",
                                                          "2:ldo5_vccio_sd_with_a_very_long_name",
                                                          "3:fe310000.mmc-vqmmc"}));
        const bool current = c.kernel == Kernel::Current;
        RegulatorNode& vcc_sys = *tree->root().children().at(0);
        RegulatorNode& ldo5 = *vcc_sys.children().at(1);
        RegulatorNode& vccio4 = *vcc_sys.children().at(0)->children().at(0);
        RegulatorNode& vqmmc = *ldo5.children().at(0);

        // Regulators: every column in its place, also after a long name.
        for (RegulatorNode* r : {&vcc_sys, &ldo5}) {
            EXPECT_EQ(r->value("current"), "0mA");
            EXPECT_EQ(r->value("open"), r->value("use"));
            EXPECT_EQ(r->value("bypass"), "0");
            if (current) {
                EXPECT_EQ(r->value("opmode"), "normal");
            }
        }
        EXPECT_EQ(ldo5.value("voltage"), "3300mV");
        EXPECT_EQ(ldo5.value("min"), "1800mV");
        EXPECT_EQ(ldo5.value("max"), "3300mV");
        EXPECT_EQ(ldo5.value("use"), "1");

        // Consumers: never an enable count under "voltage".
        EXPECT_EQ(vccio4.value("voltage"), "");
        EXPECT_EQ(vccio4.value("min"), "1800mV");
        EXPECT_EQ(vccio4.value("max"), "3300mV");
        EXPECT_EQ(vccio4.value("use"), current ? "1" : "");
        EXPECT_EQ(vccio4.value("current"), current ? "0mA" : "");
        EXPECT_EQ(vqmmc.value("voltage"), "");
        EXPECT_EQ(vqmmc.value("current"), current ? "10mA*" : "");
        EXPECT_EQ(vqmmc.value("min"), "10000mV");
        EXPECT_EQ(vqmmc.value("max"), "12000mV");
        EXPECT_EQ(vqmmc.data.size(), current ? 8u : 7u);
    }
}

TEST(RegulatorSummary, LinesWithoutValuesNeverBecomeParents) {
    // A name alone is kept as a leaf; a line whose "values" are no values
    // (a prompt, an error) is left out.
    auto tree = create_regulator_summary_tree(kHeader + kDashes + regulator_row(Kernel::Current, 0, "vcc_a", 1, 1800, 1800, 1800) +
                                              "    bare_consumer\n"
                                              "       sh: oops: not found\n" +
                                              consumer_row(Kernel::Current, 0, "dev-vcc", 1, 0, 1800, 1800));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(shape(*tree), (std::vector<std::string>{"1:vcc_a", "2:bare_consumer", "2:dev-vcc"}));
    // Left out of the tree, but kept to be shown: never dropped unsaid.
    EXPECT_EQ(tree->unread_rows, std::vector<std::string>{"sh: oops: not found"});
}

TEST(RegulatorSummary, NamesWithBlanksKeepTheirRowAndItsConsumers) {
    // The kernel prints the regulator-name as it is, blanks included; its
    // values are counted from the right, so the row and the consumers below it
    // stay where they are.
    auto tree = create_regulator_summary_tree(
        kHeader + kDashes +
        " vcc_sys                          3    3      0 unknown  5000mV     0mA  5000mV  5000mV \n"
        "    VCC 3V3                       1    1      0 normal   3300mV     0mA  3300mV  3300mV \n"
        "       fe000000.syscon:io-domains-vccio4                        0mA  3300mV  3300mV\n"
        "    VCC IO 1V8                    1    1      0 normal   1800mV     0mA \n"
        "       sh: oops: not found\n"
        "    VCC 5V0                       1    1      0 normal   5000mV  half an amp\n");
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(shape(*tree), (std::vector<std::string>{"1:vcc_sys", "2:VCC 3V3", "3:fe000000.syscon:io-domains-vccio4",
                                                      "2:VCC IO 1V8"}));
    RegulatorNode& vcc_3v3 = *tree->root().children()[0]->children()[0];
    EXPECT_EQ(vcc_3v3.value("voltage"), "3300mV");
    EXPECT_EQ(vcc_3v3.value("max"), "3300mV");
    RegulatorNode& io_1v8 = *tree->root().children()[0]->children()[1];
    EXPECT_EQ(io_1v8.value("voltage"), "1800mV");
    EXPECT_EQ(io_1v8.value("current"), "0mA");
    // A row that still cannot be read is a warning, not a silent gap.
    EXPECT_EQ(tree->unread_rows, (std::vector<std::string>{
                                     "sh: oops: not found", "VCC 5V0                       1    1      0 normal   5000mV  half an amp"}));
}

TEST(RegulatorSummary, UndecodableBytesAreDropped) {
    auto tree = create_regulator_summary_tree(kHeader + " vcc\xff_io 1\n");
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->root().children().at(0)->name(), "vcc_io");
}

TEST(RegulatorSummary, ReplyCollectedFromSeveralPieces) {
    std::string text = kHeader + kDashes;
    for (int i = 0; i < 40; ++i)
        text += " vcc_" + std::to_string(i) + "   1    1      0 unknown  1800mV     0mA  1800mV  1800mV \n" +
                "    dev" + std::to_string(i) + "-supply   1      0mA  1800mV  1800mV\n";

    // Pieces as a pipe hands them over: full ones, a short one where the
    // writer paused, full ones again, and the short rest.
    const size_t piece = 1024;
    std::vector<std::string> pieces;
    for (size_t at = 0; at < text.size();) {
        size_t size = pieces.size() == 2 ? 100 : piece;
        pieces.push_back(text.substr(at, size));
        at += size;
    }
    ASSERT_GT(pieces.size(), 4u);
    size_t next = 0;
    int pauses = 0;
    std::string collected = collect_reply([&] { return next < pieces.size() ? pieces[next++] : std::string(); },
                                          [&] { ++pauses; }, piece);
    EXPECT_EQ(collected, text);
    EXPECT_EQ(pauses, 2);

    auto tree = create_regulator_summary_tree(collected);
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->root().children().size(), 40u);
    EXPECT_EQ(tree->root().children()[39]->children().at(0)->name(), "dev39-supply");
}

TEST(RegulatorSummary, SearchVisitsInPreOrder) {
    auto tree = create_regulator_summary_tree(kHeader + " a 1\n    a-vccio1 1\n b 1\n    b-vccio4 1\n    b-vccio1 1\n");
    ASSERT_NE(tree, nullptr);
    std::vector<std::string> found;
    for (RegulatorNode* node : tree->search([](const RegulatorNode& n) { return n.name().find("vccio") != std::string::npos; }))
        found.push_back(node->name());
    EXPECT_EQ(found, (std::vector<std::string>{"a-vccio1", "b-vccio4", "b-vccio1"}));
    EXPECT_EQ(tree->search([](const RegulatorNode& n) { return n.name() == "root"; }).size(), 1u);
}

}  // namespace
}  // namespace lumaro
