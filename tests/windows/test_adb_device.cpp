// AdbDevice as the Windows variant builds it, behind a stand-in adb.exe
// (fake_adb.cpp) in a program directory of the test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <windows.h>

#include "device/adb_device.h"
#include "device/adb_exceptions.h"

namespace lumaro {
namespace {

std::filesystem::path own_folder() {
    wchar_t path[MAX_PATH];
    DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(std::wstring(path, n)).parent_path();
}

// <temp>/lumaro-adb-<pid>/bin/windows/adb.exe
class AdbDeviceWindows : public ::testing::Test {
protected:
    void SetUp() override {
        _program_dir = std::filesystem::temp_directory_path() /
                       ("lumaro-adb-" + std::to_string(::GetCurrentProcessId()));
        std::filesystem::create_directories(_program_dir / "bin" / "windows");
        std::filesystem::copy_file(own_folder() / "lumaro_fake_adb.exe", _program_dir / "bin" / "windows" / "adb.exe",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(_program_dir, ec);
    }
    std::filesystem::path _program_dir;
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

TEST_F(AdbDeviceWindows, MissingAdbFailsWithTheSystemsText) {
    std::filesystem::remove(_program_dir / "bin" / "windows" / "adb.exe");
    EXPECT_THROW(AdbDevice::ListDevices(_program_dir), std::exception);
}

}  // namespace
}  // namespace lumaro
