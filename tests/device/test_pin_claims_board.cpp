// A simulated board whose kernel has claimed pins, behind Debian's adb
// client: the claims as the device layer reads them, and lumaro-cli's raw
// write that takes a claimed pin from its driver only with --force.
#include <gtest/gtest.h>

#include "device/adb_device.h"
#include "device/claim_check.h"

#include "support/boardsim_fixture.h"
#include "support/hvt300_board.h"
#include "support/program_dir.h"
#include "support/run_tool.h"

namespace lumaro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;


using test::cli;

std::string describe(const ToolRun& run) {
    return "status " + std::to_string(run.status) + "\nout: " + run.out + "\nerr: " + run.err;
}

// HVT300's board (A1 = gpio0a0 holds UART1_TX_M0 in bits 0-3 of 0xfd5f8000);
// the serial driver has claimed gpio0a0, the kernel uses gpio0a1 as a GPIO.
Json claimed_board(const Json& patch = nullptr) {
    Json p = hvt300_board_profile(
        {{"pin_claims",
          {{{"pin", "gpio0a0"}, {"owner", "fe650000.serial"}, {"function", "uart1"}, {"group", "uart1m0-xfer"}},
           {{"pin", "gpio0a1"}, {"gpio_owner", "gpio0:1"}}}}});
    if (!patch.is_null()) p.merge_patch(patch);
    return p;
}

constexpr uint32_t kRegA = 0xfd5f8000;

std::unique_ptr<test::ProgramDir> board_dir(const Json& profile) {
    auto dir = std::make_unique<test::ProgramDir>(test::default_config());
    dir->AddChip(fs::path(LUMARO_FIXTURES_DIR) / "gui" / "HVT300.json");
    dir->InstallBoard(profile);
    return dir;
}

// HVT300's description names no compatible strings and no identity register.
const std::string kNoIdentityNote =
    "Note: the description of HVT300 names no compatible strings and no identity register: the board was not checked "
    "against it\n";

const std::string kClaimText =
    "A1 (gpio0a0) is claimed by the kernel: fe650000.serial (function uart1, group uart1m0-xfer). "
    "Changing it to SPI0_CLK may stop the kernel working with it.";

TEST(BoardClaims, ReadThroughTheShellInEitherFormOrNone) {
    struct Case {
        const char* what;
        Json patch;
        std::size_t rows;  // 32 per bank up to the highest claimed
    } cases[] = {
        {"usual form", nullptr, 32},
        {"strict controller, bank 2", {{"pinctrl_strict", true}, {"pin_claims", {{{"pin", "gpio0a0"}, {"owner", "fe650000.serial"},
                                        {"function", "uart1"}, {"group", "uart1m0-xfer"}}, {{"pin", "gpio0a1"}, {"gpio_owner", "gpio0:1"}},
                                        {{"pin", "gpio2d7"}, {"owner", "pinctrl"}, {"hog", true}}}}}, 96},
        {"no debugfs", {{"pin_claims", nullptr}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoardSim sim(claimed_board(c.patch));
        AdbDevice device(sim.program_dir());
        ASSERT_TRUE(device.Connect(sim.serial()));
        const PinClaims claims = read_pin_claims(device);
        ASSERT_EQ(claims.pins().size(), c.rows);
        if (c.rows == 0) continue;
        ASSERT_TRUE(claims.find("gpio0a0") && claims.find("gpio0a1") && claims.find("gpio0a2"));
        EXPECT_EQ(claims.find("gpio0a0")->owner_text(), "fe650000.serial (uart1 / uart1m0-xfer)");
        EXPECT_EQ(claims.find("gpio0a1")->owner_text(), "GPIO gpio0:1");
        EXPECT_FALSE(claims.find("gpio0a2")->claimed());
        if (c.rows == 96) {
            EXPECT_TRUE(claims.find("gpio2d7")->hog);
        }
        // The shell is still usable afterwards.
        EXPECT_EQ(device.IoRead(kRegA), 0x4302);
    }

    // One controller's own file; a board where only root may look.
    BoardSim sim(claimed_board({{"pinctrl_controller", "pinctrl"}}));
    AdbDevice device(sim.program_dir());
    ASSERT_TRUE(device.Connect(sim.serial()));
    EXPECT_TRUE(device.ReadBoardFile("/sys/kernel/debug/pinctrl/pinctrl/pinmux-pins")->bytes.starts_with("Pinmux settings per pin\n"));
    EXPECT_EQ(device.ReadBoardFile("/sys/kernel/debug/pinctrl/other/pinmux-pins")->status, 1);
    sim.write_profile(claimed_board({{"root", false}}));
    AdbDevice user(sim.program_dir());
    try {
        user.Connect(sim.serial());
    } catch (const AdbFailure&) {
        // root failed: the shell stays.
    }
    ASSERT_TRUE(user.HasConnected());
    EXPECT_TRUE(read_pin_claims(user).empty());
}

TEST(CliClaims, WriteThatTakesAClaimedPinNeedsForce) {
    auto dir = board_dir(claimed_board());
    const uint32_t before = dir->ReadRegister(kRegA);

    ToolRun refused = cli(*dir, {"write", "--chip", "HVT300", "0xfd5f8000", "0x000f0001"});
    EXPECT_EQ(refused.status, 1) << describe(refused);
    EXPECT_EQ(refused.err, kNoIdentityNote + "Write failed: " + kClaimText + "\n");
    EXPECT_EQ(dir->ReadRegister(kRegA), before);

    ToolRun forced = cli(*dir, {"write", "--chip", "HVT300", "--force", "0xfd5f8000", "0x000f0001"});
    ASSERT_EQ(forced.status, 0) << describe(forced);
    EXPECT_EQ(forced.err, kNoIdentityNote + "Warning: " + kClaimText + "\n");
    EXPECT_EQ(dir->ReadRegister(kRegA), (before & ~0xfu) | 1u);
}

TEST(CliClaims, WritesThatLeaveTheClaimsAloneNeedNothing) {
    struct Case {
        const char* what;
        Json patch;
        std::vector<std::string> args;
    } cases[] = {
        // Fields of pins nobody claimed (a2), and a1 kept as a GPIO.
        {"unclaimed field", nullptr, {"--chip", "HVT300", "0xfd5f8000", "0x0f000100"}},
        {"GPIO user stays a GPIO", nullptr, {"--chip", "HVT300", "0xfd5f8000", "0x00f00000"}},
        // The claimed pin's field given what it holds already.
        {"same function", nullptr, {"--chip", "HVT300", "0xfd5f8000", "0x000f0002"}},
        // Without the chip the word means nothing more than a word.
        {"no chip", nullptr, {"0xfd5f8000", "0x000f0001"}},
        // Boards without debugfs, or where only root may look into it.
        {"no pinmux-pins", {{"pin_claims", nullptr}}, {"--chip", "HVT300", "0xfd5f8000", "0x000f0001"}},
    };
    // Where the board shows no claims a re-mux is said to be unchecked.
    const std::string no_claims =
        "Note: the kernel's pin claims were not checked: the board shows none (/sys/kernel/debug/pinctrl/*/pinmux-pins: "
        "No such file or directory)\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto dir = board_dir(claimed_board(c.patch));
        ToolRun run = cli(*dir, [&] {
            std::vector<std::string> args{"write"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            return args;
        }());
        EXPECT_EQ(run.status, 0) << describe(run);
        const bool chip = std::string(c.what) != "no chip";
        EXPECT_EQ(run.err, (chip ? kNoIdentityNote : "") + (std::string(c.what) == "no pinmux-pins" ? no_claims : ""));
    }
}

TEST(CliClaims, ReadIomuxShowsOwnersOnlyWhereTheBoardHasThem) {
    auto dir = board_dir(claimed_board());
    ToolRun with = cli(*dir, {"read-iomux", "--chip", "HVT300"});
    ASSERT_EQ(with.status, 0) << describe(with);
    EXPECT_NE(with.out.find("\nPin  IO Number  Function     Owner\n"
                            "A1   gpio0a0    UART1_TX_M0  fe650000.serial (uart1 / uart1m0-xfer)\n"
                            "A2   gpio0a1    gpio0_a1     GPIO gpio0:1\n"
                            "A3   gpio0a2    UART1_TX_M1  -\n"),
              std::string::npos)
        << with.out;

    dir->Board()->write_profile(claimed_board({{"pin_claims", nullptr}}));
    ToolRun without = cli(*dir, {"read-iomux", "--chip", "HVT300"});
    ASSERT_EQ(without.status, 0) << describe(without);
    EXPECT_NE(without.out.find("\nPin  IO Number  Function\nA1   gpio0a0    UART1_TX_M0\n"), std::string::npos)
        << without.out;
}

TEST(CliClaims, HelpOfWriteNamesTheClaimsAndForce) {
    test::ProgramDir dir(test::default_config());
    ToolRun help = cli(dir, {"write", "--help"});
    ASSERT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("kernel driver has claimed"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("pinmux-pins"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--force"), std::string::npos) << help.out;
}

}  // namespace
}  // namespace lumaro
