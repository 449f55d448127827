// The IOmux page's tree without a window: the items a chip gives and the
// ticks a board read leaves, over the HVT300 fixture the window tests use.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/chip_file.h"
#include "model/iomux_tree.h"
#include "model/ppr.h"
#include "support/chip_json.h"

using namespace lumaro;

namespace {

using Paths = std::vector<std::string>;

// Builds the peripheral tree from a chip document and flattens it into path strings, so that its
// shape and ticks can be compared as lists. The fixture tests share one set-up of chip, signals,
// routes and register index, made anew for each test. A board read changes the tree and the routes
// together, and a later read replaces what the earlier one left. How a signal's name picks its
// mode is tested without the fixture.
ChipDoc fixture_chip() {
    auto text = read_file_bytes(std::filesystem::path(LUMARO_FIXTURES_DIR) / "gui" / "HVT300.json");
    return chip_text(text ? *text : "null");
}

const char* kind_name(TreeNodeType kind) { return kind == NODE_IP ? "ip" : kind == NODE_MODE ? "mode" : "signal"; }

// Visits a node before its children, so both lists come out in display order. A signal under a
// mode gives "UART1/M0/UART1_RX_M0 signal" in shape, and the same path without the kind in ticked.
// Results are appended, so a caller that reuses the lists must clear them first.
void walk(const std::vector<TreeNode>& nodes, const std::string& prefix, Paths& shape, Paths& ticked) {
    for (const TreeNode& n : nodes) {
        const std::string path = prefix.empty() ? n.text : prefix + "/" + n.text;
        shape.push_back(path + " " + kind_name(n.kind));
        if (n.ticked) ticked.push_back(path);
        walk(n.children, path, shape, ticked);
    }
}

class IomuxTree : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared: signals, routes and iomux use chip,
    // and routes also takes the address of signals. Moving chip or signals down would hand over
    // objects not yet constructed.
    ChipDoc chip = fixture_chip();
    SignalDS signals{chip};
    RoutePanelDS routes{ChipValue::empty_object(), &signals, nullptr};
    IomuxIndex iomux{chip->at("iomux_register")};
};

}  // namespace

// The shape the window's IOmux page shows for the same chip.
TEST_F(IomuxTree, ItemsAsThePageShowsThem) {
    Paths shape, ticked;
    walk(peripheral_tree(chip->at("ip"), routes), "", shape, ticked);
    // Modes come before the signals that belong to none of them, which is why UART1_CTS follows
    // everything under M1.
    EXPECT_EQ(shape, (Paths{"GPIO ip",           "GPIO/gpio0_a0 signal",    "GPIO/gpio0_a1 signal",
                            "GPIO/gpio0_a2 signal", "GPIO/gpio0_a3 signal", "GPIO/gpio0_b0 signal",
                            "GPIO/gpio0_b1 signal", "UART1 ip",             "UART1/M0 mode",
                            "UART1/M0/UART1_RX_M0 signal", "UART1/M0/UART1_TX_M0 signal", "UART1/M1 mode",
                            "UART1/M1/UART1_RX_M1 signal", "UART1/M1/UART1_TX_M1 signal", "UART1/UART1_CTS signal",
                            "SPI0 ip",           "SPI0/SPI0_CLK signal",    "SPI0/SPI0_MISO signal",
                            "PWM ip",            "PWM/PWM0 signal",         "I2C2 ip",
                            "I2C2/M0 mode",      "I2C2/M0/I2C2_SCL_M0 signal", "NOREG ip",
                            "NOREG/NOREG_OUT signal"}));
    EXPECT_TRUE(ticked.empty());
}

// The ticks and routes the window shows after the same board read.
TEST_F(IomuxTree, BoardReadTicksTheSelectedSignalsAndWhatHoldsThem) {
    std::vector<TreeNode> tree = peripheral_tree(chip->at("ip"), routes);
    routes.set_property("PWM0");  // routed before: a read starts over
    RegisterValues values;
    // Taken as four-bit fields from the low end, 0x4302 reads 2, 0, 3, 4. The single zero agrees
    // with gpio0_a1 being the only GPIO signal ticked below.
    values.set("GRF_GPIO0A_IOMUX_L", 0x4302);
    values.set("GRF_GPIO0B_IOMUX_L", 0x12);
    values.set("GRF_GPIO0B_IOMUX_L2", 0x80);
    tick_board_read(tree, routes, iomux, values);

    Paths shape, ticked;
    walk(tree, "", shape, ticked);
    // A ticked signal also ticks its mode and its peripheral. Both UART1 modes are ticked, since a
    // read does not choose between them, and PWM is absent although PWM0 was routed before.
    EXPECT_EQ(ticked, (Paths{"GPIO", "GPIO/gpio0_a1", "UART1", "UART1/M0", "UART1/M0/UART1_TX_M0", "UART1/M1",
                             "UART1/M1/UART1_TX_M1", "UART1/UART1_CTS", "SPI0", "SPI0/SPI0_MISO", "I2C2", "I2C2/M0",
                             "I2C2/M0/I2C2_SCL_M0"}));
    std::vector<std::string> routed;
    for (const auto& [name, props] : routes.items()) routed.push_back(name);
    // Routes hold signals only, without the modes and peripherals that were ticked above them.
    EXPECT_EQ(routed, (std::vector<std::string>{"gpio0_a1", "UART1_TX_M0", "UART1_TX_M1", "UART1_CTS", "SPI0_MISO",
                                                "I2C2_SCL_M0"}));

    // A read without the registers' values ticks nothing.
    tick_board_read(tree, routes, iomux, RegisterValues());
    shape.clear();
    ticked.clear();
    walk(tree, "", shape, ticked);
    // The same tree and routes went through the first read, so empty results here prove that old
    // ticks and routes are cleared.
    EXPECT_TRUE(ticked.empty());
    EXPECT_EQ(routes.size(), 0u);
}

TEST_F(IomuxTree, PeripheralsWithoutListsOrItems) {
    Json ip = chip->at("ip").to_json();
    // With no modes and no signals the peripheral is left out, whereas one mode without signals is
    // enough to keep MODES_ONLY.
    ip["EMPTY"] = {{"map", Json::object()}, {"mode", Json::array()}, {"signal", Json::array()}};
    ip["MODES_ONLY"] = {{"map", Json::object()}, {"mode", {"M0"}}, {"signal", Json::array()}};
    Paths shape, ticked;
    walk(peripheral_tree(chip_doc(ip), routes), "", shape, ticked);
    EXPECT_EQ(std::count(shape.begin(), shape.end(), "EMPTY ip"), 0);
    // back() counts on MODES_ONLY, the key added last, staying the last peripheral in the tree.
    EXPECT_EQ(shape.back(), "MODES_ONLY/M0 mode");

    // A missing list is an error, unlike the empty lists above. The copy is made anew in each
    // round so that only one key is missing at a time.
    for (const char* broken : {"mode", "signal"}) {
        SCOPED_TRACE(broken);
        Json bad = chip->at("ip").to_json();
        bad["UART1"].erase(broken);
        EXPECT_THROW(peripheral_tree(chip_doc(bad), routes), std::exception);
    }
}

// The result is an index into modes, so 0 is a real match and differs from no match. "M1" stands
// at 1 and 2, and the later one wins.
TEST(SignalMode, TheLastModeEqualToTheSignalsEnd) {
    const std::vector<std::string> modes{"M0", "M1", "M1"};
    EXPECT_EQ(signal_mode("UART1_TX_M1", modes), 2u);
    EXPECT_EQ(signal_mode("UART1_TX_M0", modes), 0u);
    EXPECT_EQ(signal_mode("UART1_CTS", modes), std::nullopt);
    EXPECT_EQ(signal_mode("M0", modes), 0u);
}
