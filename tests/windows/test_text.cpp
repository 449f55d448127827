// The device layer's text pieces as the Windows variant builds them: where
// it differs from the Linux one (the regulator summary's line break) and a
// read reply as a board sends it.
#include <gtest/gtest.h>

#include <string>

#include "device/adb_exceptions.h"
#include "device/host.h"
#include "device/io_command.h"
#include "device/regulator_summary.h"

namespace lumaro {
namespace {

TEST(WindowsVariant, HostConstants) {
    EXPECT_EQ(host::kToolDir, "bin\\windows");
    EXPECT_EQ(host::kAdbExecutable, "adb.exe");
    EXPECT_EQ(host::kOcdExecutable, "openocd.exe");
    EXPECT_TRUE(host::kShellMergesStderr);
    EXPECT_FALSE(host::kDisconnectKeepsStuckShell);
    EXPECT_EQ(host::kSummaryIgnoredWriteError, 232);  // ERROR_NO_DATA
}

// This variant splits the summary at "\r\n": what adb.exe hands on.
TEST(WindowsVariant, RegulatorSummaryWithCrlfLines) {
    const std::string text =
        " regulator                      use open bypass  opmode voltage current     min     max\r\n" +
        std::string(87, '-') + "\r\n" +
        " vcc_sys                          3    2      0 unknown  5000mV     0mA  5000mV  5000mV \r\n"
        "    vcc_1v8                       1    1      0 unknown  1800mV     0mA  1800mV  1800mV \r\n"
        "       fe000000.syscon:io-domains-vccio4  1                                 0mA  1800mV  1800mV\r\n";
    auto tree = create_regulator_summary_tree(text);
    ASSERT_TRUE(tree);
    std::vector<std::string> names;
    for (RegulatorNode* node : tree->search([](const RegulatorNode&) { return true; })) names.push_back(node->name());
    const std::vector<std::string> want = {"vcc_sys", "vcc_1v8", "fe000000.syscon:io-domains-vccio4"};
    ASSERT_GE(names.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(names.end() - want.size(), names.end()), want);
}

TEST(WindowsVariant, ReadReplyWithCrlf) {
    const std::string reply = "io -l 4 0xff000010\r\nff000010:  78 56 34 12\r\n# ";
    auto digits = io_reply_digits(reply, 0xff000010);
    ASSERT_TRUE(digits);
    EXPECT_EQ(reverse_bytes(parse_io_digits(*digits, 4), 4), 0x12345678u);
}

}  // namespace
}  // namespace lumaro
