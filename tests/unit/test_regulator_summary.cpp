// The regulator summary parser: fields, tree shapes, prompts, pieces.
#include <gtest/gtest.h>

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
