// Connect and Disconnect from the tool bar, against the board simulator.
#include <sys/stat.h>

#include "device/device.h"
#include "gui/gui_support.h"
#include "support/boardsim_fixture.h"

using namespace lumaro;
using namespace lumaro::test;

namespace {

class Connect : public FrameFixture {
protected:
    void OpenWithBoard(const Json& profile, const std::string& language = "eng", bool openocd = false) {
        Json config = default_config(language);
        config["DEVICE"] = openocd ? "OpenOCD" : "ADB";
        OpenWith([&](ProgramDir& dir) { dir.InstallBoard(profile); }, config);
    }
    void ExpectEnabling(bool connected) {
        EXPECT_EQ(Enabled(TOOL_CONNECT), !connected);
        EXPECT_EQ(Enabled(TOOL_DISCONNECT), connected);
        EXPECT_EQ(Enabled(MENU_FUN_READ_DATA), connected);
        EXPECT_EQ(Enabled(MENU_FUN_PRINT_SELECTION), connected);
        EXPECT_TRUE(Enabled(MENU_FUN_EXPORT_GPIO_XLS));
    }
};

Json profile_with(const std::function<void(Json&)>& change) {
    Json p = BoardSim::default_profile();
    change(p);
    return p;
}

}  // namespace

TEST_F(Connect, AdbConnectsAndDisconnects) {
    OpenWithBoard(BoardSim::default_profile());
    OpenChip("HVT100");
    ExpectEnabling(false);
    Command(TOOL_CONNECT);
    ASSERT_NE(_frame->CurrentDevice(), nullptr);
    EXPECT_EQ(_frame->CurrentDevice()->GetType(), DEVICE_ADB);
    ExpectEnabling(true);
    EXPECT_EQ(_frame->CurrentDevice()->IoRead(0xfd5f8000), 0x12345678);
    Command(TOOL_DISCONNECT);
    EXPECT_EQ(_frame->CurrentDevice(), nullptr);
    ExpectEnabling(false);

    // Closing the chip while connected drops the connection; Connect waits
    // for the next chip.
    Command(TOOL_CONNECT);
    ExpectEnabling(true);
    Command(MENU_PRJ_CLOSE);
    ASSERT_NE(_frame->CurrentDevice(), nullptr);
    EXPECT_FALSE(_frame->CurrentDevice()->HasConnected());
    EXPECT_FALSE(Enabled(TOOL_CONNECT));
    OpenChip("HVT100");
    EXPECT_TRUE(Enabled(TOOL_CONNECT));
}

TEST_F(Connect, FailuresShowTheirMessage) {
    struct Case {
        const char* what;
        std::function<void(Json&)> profile;
        const char* language;
        bool openocd;
        const char* chip;
        const char* message;
        bool connected_after;
    } cases[] = {
        {"no board", [](Json& p) { p["boards"] = Json::array(); }, "eng", false, "HVT100", "No found any devices", false},
        {"board not authorised", [](Json& p) { p["boards"][0]["state"] = "unauthorized"; }, "eng", false, "HVT100",
         "No found any devices", false},
        {"two boards",
         [](Json& p) { p["boards"].push_back({{"serial", "HV2200SIM02"}, {"state", "device"}}); }, "eng", false,
         "HVT100", "Found many device,please diconnect them", false},
        {"no io", [](Json& p) { p["has_io"] = false; }, "eng", false, "HVT100",
         "IO command is not existed in the shell", false},
        {"no io, Chinese", [](Json& p) { p["has_io"] = false; }, "cn", false, "HVT100", "Shell模式下IO命令不存在",
         false},
        {"chip without debugger target", [](Json&) {}, "eng", true, "HVT100", "Connection failed", false},
        {"halt fails", [](Json& p) { p["halt"] = "timeout"; }, "eng", true, "HV2200", "OpenOCD failed to let cpu halted",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OpenWithBoard(profile_with(c.profile), c.language, c.openocd);
        OpenChip(c.chip);
        wxTEST_DIALOG(Command(TOOL_CONNECT), expect_error(wxString::FromUTF8(c.message)));
        EXPECT_EQ(Enabled(TOOL_DISCONNECT), c.connected_after);
        if (c.connected_after) Command(TOOL_DISCONNECT);
        TearDown();
    }
}

TEST_F(Connect, BoardWithoutRootStillConnects) {
    // adb root reports a production build with exit status 0, so the
    // connection stands; the board's own commands then fail on their own.
    Json profile = BoardSim::default_profile();
    profile["root"] = false;
    OpenWithBoard(profile);
    OpenChip("HVT100");
    Command(TOOL_CONNECT);
    ExpectEnabling(true);
    Command(TOOL_DISCONNECT);
}

TEST_F(Connect, ToolWithoutExecutePermissionIsDenied) {
    struct Case {
        const char* tool;
        const char* language;
        bool openocd;
        const char* message;
    } cases[] = {
        {"adb", "eng", false, "ADB Permission Denied,please chmod"},
        {"adb", "cn", false, "ADB没有执行权限,请chmod"},
        {"openocd", "eng", true, "OpenOCD Permission Denied,please chmod"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        OpenWithBoard(BoardSim::default_profile(), c.language, c.openocd);
        ::chmod((_dir->path() / "bin" / "linux" / c.tool).c_str(), 0644);
        OpenChip("HV2200");
        wxTEST_DIALOG(Command(TOOL_CONNECT), expect_error(wxString::FromUTF8(c.message)));
        EXPECT_TRUE(Enabled(TOOL_CONNECT));
        TearDown();
    }
}

TEST_F(Connect, OpenOcdWithTheDerivativeChipUsesTheBaseTarget) {
    OpenWithBoard(BoardSim::default_profile(), "eng", true);
    OpenChip("HV2200S");
    Command(TOOL_CONNECT);
    ASSERT_NE(_frame->CurrentDevice(), nullptr);
    EXPECT_EQ(_frame->CurrentDevice()->GetType(), DEVICE_OPENOCD);
    EXPECT_TRUE(_frame->CurrentDevice()->HasConnected());
    EXPECT_EQ(_frame->CurrentDevice()->IoRead(0xfd5f8000), 0x12345678);
    Command(TOOL_DISCONNECT);
    EXPECT_TRUE(Enabled(TOOL_CONNECT));
}
