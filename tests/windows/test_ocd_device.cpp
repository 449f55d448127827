// OcdDevice as the Windows variant builds it: the server it starts is the
// stand-in openocd.exe (fake_openocd.cpp), which relays the telnet link over
// loopback to the board simulators scripts/windows-test.sh runs on the Linux
// side. The simulators' ports come in LUMARO_OCD_SIM_<TARGET>:
//   BOARD   a healthy board (0xff000010 reads 0xa5 at the start)
//   LATE    every first reply 800 ms late
//   SILENT  alive, but silent after two commands
//   NEVER   "never": the server never opens its port
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <winsock2.h>

#include "device/adb_exceptions.h"
#include "device/ocd_device.h"
#include "device/process.h"
#include "device/server_record.h"
#include "support.h"

namespace lumaro {
namespace {

using namespace std::chrono_literals;

// A loopback port nothing listens on (just now).
uint16_t free_port() {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::closesocket(s);
    return ::ntohs(address.sin_port);
}

template <typename Step>
std::string failure_text(Step step) {
    try {
        step();
    } catch (const AdbFailure& e) {
        return e.what();
    }
    return {};
}

// "answered after 812 ms" reads "answered after N ms": the figure is the clock's.
std::string with_time_named(const std::string& text) {
    return std::regex_replace(text, std::regex("after [0-9]+ ms"), "after N ms");
}

class OcdDeviceWindows : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("LUMARO_OCD_SIM_BOARD"))
            GTEST_SKIP() << "no board simulator: run these through scripts/windows-test.sh";
    }
    OcdDevice device(std::chrono::milliseconds start_limit = 10s) {
        return OcdDevice(_dir.path(), OcdOptions{free_port(), {}, start_limit}, temp());
    }
    std::filesystem::path temp() const { return _dir.path() / "Temp"; }
    std::filesystem::path record() const { return temp() / "openocd.pid"; }

    ProgramDir _dir{"ocd", "lumaro_fake_openocd.exe", "openocd.exe"};
};

TEST_F(OcdDeviceWindows, ConnectHaltReadWriteAndShutDown) {
    OcdDevice board = device();
    ASSERT_TRUE(board.Connect("board"));
    EXPECT_TRUE(std::filesystem::exists(record())) << "the server we started is noted";
    EXPECT_TRUE(board.DoHalt());
    EXPECT_TRUE(board.IoWrite(0xff000010, 0xa5));
    EXPECT_EQ(board.IoRead(0xff000010), 0xa5);
    EXPECT_TRUE(board.IoWrite(0xff000010, 0x5a));
    EXPECT_EQ(board.IoRead(0xff000010), 0x5a);

    const std::vector<uint32_t> addresses{0xff000010, 0xff000014, 0xff000010};
    std::vector<uint32_t> got(addresses.size());
    board.IoReadEach(addresses, [&](size_t i, uint32_t value) { got[i] = value; });
    EXPECT_EQ(got, (std::vector<uint32_t>{0x5a, 0, 0x5a}));

    // "shutdown" ends the server: Disconnect says it shut down, and forgets it.
    EXPECT_TRUE(board.Disconnect());
    EXPECT_FALSE(board.HasConnected());
    EXPECT_FALSE(std::filesystem::exists(record()));
    EXPECT_EQ(board.IoRead(0xff000010), -1);
}

TEST_F(OcdDeviceWindows, TimeOutsSayWhatWasLate) {
    {
        OcdDevice board = device();
        ASSERT_TRUE(board.Connect("late"));
        EXPECT_EQ(with_time_named(failure_text([&] { board.IoRead(0xff000010); })),
                  "read fail: answered after N ms; deadline 400 ms");
        EXPECT_TRUE(board.HasConnected()) << "a late answer keeps the link";
    }
    {
        OcdDevice board = device();
        ASSERT_TRUE(board.Connect("silent"));
        EXPECT_TRUE(board.DoHalt());
        EXPECT_GE(board.IoRead(0xff000010), 0);
        EXPECT_EQ(failure_text([&] { board.IoRead(0xff000010); }),
                  "read fail: the debugger server stopped answering");
        EXPECT_FALSE(board.HasConnected()) << "a silent server is ended";
        EXPECT_FALSE(std::filesystem::exists(record()));
    }
    {
        OcdDevice board = device(1500ms);
        const std::string text = failure_text([&] { board.Connect("never"); });
        EXPECT_EQ(text.rfind("the debugger server did not open port ", 0), 0u) << text;
        EXPECT_NE(text.find(" within 1500 ms ("), std::string::npos) << text;
        EXPECT_FALSE(board.HasConnected());
        EXPECT_FALSE(std::filesystem::exists(record())) << "the server that never opened is ended";
    }
}

TEST_F(OcdDeviceWindows, ServerThatEndsAtStartSaysWhy) {
    OcdDevice board = device();
    EXPECT_EQ(failure_text([&] { board.Connect("unknown"); }), "Error: no board simulator for target unknown");
    EXPECT_FALSE(board.HasConnected());
}

TEST_F(OcdDeviceWindows, ServerLeftFromBeforeIsEndedAtConnect) {
    // A server an earlier session started and never ended, noted as ours.
    ChildProcess leftover(ProcessOptions{_dir.path() / "bin" / "windows" / "openocd.exe", {"-r", "board"},
                                         Stream::Pipe, Stream::Null, Stream::Null});
    ServerRecord(record()).save(leftover.pid());
    ASSERT_TRUE(std::filesystem::exists(record()));
    ASSERT_TRUE(leftover.running());

    OcdDevice board = device();
    ASSERT_TRUE(board.Connect("board"));
    EXPECT_TRUE(leftover.wait_for(5s)) << "the leftover server still runs";
    EXPECT_TRUE(board.DoHalt());
    EXPECT_TRUE(board.Disconnect());
}

}  // namespace
}  // namespace lumaro
