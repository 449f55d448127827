// AdbDevice as the Windows variant builds it, behind a stand-in adb.exe
// (fake_adb.cpp) in a program directory of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>
#include <string>

#include <windows.h>

#include "device/adb_device.h"
#include "device/adb_exceptions.h"
#include "device/process.h"
#include "support.h"

namespace lumaro {
namespace {

// <temp>\lumaro-adb-<pid>-<n>\bin\windows\adb.exe
class AdbDeviceWindows : public ::testing::Test {
protected:
    ProgramDir _dir{"adb", "lumaro_fake_adb.exe", "adb.exe"};
    const std::filesystem::path& _program_dir = _dir.path();
};

TEST_F(AdbDeviceWindows, ListsOnlyBoardsReadyForUse) {
    EXPECT_EQ(AdbDevice::ListDevices(_program_dir), std::vector<std::string>{"SIM1"});
}

TEST_F(AdbDeviceWindows, ConnectReadWriteDisconnect) {
    AdbDevice board(_program_dir);
    EXPECT_EQ(board.IoRead(0xff000010), -1);
    ASSERT_TRUE(board.Connect("SIM1"));
    EXPECT_TRUE(board.HasConnected());
    // The board prints memory order: 78 56 34 12 is 0x12345678.
    EXPECT_EQ(board.IoRead(0xff000010), 0x12345678);
    EXPECT_TRUE(board.IoWrite(0xff000020, 0xa5));
    EXPECT_EQ(board.IoRead(0xff000020), 0xa5);
    EXPECT_TRUE(board.Disconnect());
    EXPECT_FALSE(board.HasConnected());
    EXPECT_FALSE(board.IoWrite(0xff000020, 0));
}

TEST_F(AdbDeviceWindows, UnknownBoardFailsConnectWithAdbsWords) {
    AdbDevice board(_program_dir);
    try {
        board.Connect("NOPE");
        FAIL() << "connected to a board adb does not know";
    } catch (const AdbFailure& e) {
        EXPECT_FALSE(board.HasConnected());
        EXPECT_NE(std::string(e.what()).find("not found"), std::string::npos) << e.what();
    }
}

// Unlike Linux, where a stuck shell stays attached so Disconnect can be
// tried again, Windows kills it and drops the connection in every case.
TEST_F(AdbDeviceWindows, StuckShellIsKilledOnDisconnect) {
    AdbDevice board(_program_dir);
    ASSERT_TRUE(board.Connect("STUCK"));
    EXPECT_EQ(board.IoRead(0xff000010), 0x12345678);
    try {
        board.Disconnect();
        FAIL() << "a shell that ignores exit ended in time";
    } catch (const AdbFailure& e) {
        EXPECT_STREQ(e.what(), "unknown msg");
    }
    EXPECT_FALSE(board.HasConnected());
    EXPECT_EQ(board.IoRead(0xff000010), -1);
    EXPECT_FALSE(board.Disconnect());
}

std::vector<std::string> regulator_names(RegulatorTree& tree) {
    std::vector<std::string> names;
    for (RegulatorNode* node : tree.search([](const RegulatorNode&) { return true; })) names.push_back(node->name());
    return names;
}

TEST_F(AdbDeviceWindows, PowerTreeOfCrlfLines) {
    AdbDevice board(_program_dir);
    ASSERT_TRUE(board.Connect("SIM1"));
    std::shared_ptr<RegulatorTree> tree = board.GetPowerTree();
    ASSERT_TRUE(tree);
    const std::vector<std::string> names = regulator_names(*tree);
    for (const char* name : {"vcc_sys", "vcc_1v8", "fe000000.syscon:io-domains-vccio4"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    EXPECT_TRUE(board.Disconnect());
}

// A shell that closed its input while it runs: the summary's write fails
// with ERROR_NO_DATA (232), which gives no tree and no failure. Any other
// exchange's write failure still says why.
// Whether a write fails once a running child has closed its input. Wine
// keeps the input open until the child ends, whatever the child closes;
// Windows closes it with the child's last handle.
bool input_closes_while_running() {
    ChildProcess probe(
        ProcessOptions{own_folder() / "lumaro_test_child.exe", {"close-input"}, Stream::Pipe, Stream::Pipe});
    std::string said;
    while (said.find('\n') == std::string::npos) {
        std::string piece = probe.read_output(64);
        if (piece.empty()) return false;
        said += piece;
    }
    try {
        probe.write_input("x\n");
    } catch (const std::system_error&) {
        return true;
    }
    return false;
}

TEST_F(AdbDeviceWindows, PowerTreeIgnoresAPipeThatIsBeingClosed) {
    if (!input_closes_while_running()) GTEST_SKIP() << "this system keeps a running child's input open (wine)";
    AdbDevice board(_program_dir);
    ASSERT_TRUE(board.Connect("CLOSER"));
    EXPECT_EQ(board.GetPowerTree(), nullptr);
    try {
        board.IoRead(0xff000010);
        FAIL() << "a read through a closed pipe worked";
    } catch (const AdbFailure& e) {
        EXPECT_NE(std::string(e.what()).find("The pipe is being closed."), std::string::npos) << e.what();
    }
}

TEST_F(AdbDeviceWindows, MissingAdbFailsWithTheSystemsText) {
    std::filesystem::remove(_program_dir / "bin" / "windows" / "adb.exe");
    EXPECT_THROW(AdbDevice::ListDevices(_program_dir), std::exception);
}

}  // namespace
}  // namespace lumaro
