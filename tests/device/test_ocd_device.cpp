// OcdDevice against the board simulator installed as bin/linux/openocd. Each
// board listens on its own free port so these tests do not meet a program
// that uses the default one.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "device/ocd_device.h"
#include "device/process.h"
#include "device/text.h"
#include "support/boardsim_fixture.h"

namespace lumaro {
namespace {

// Each board on a port of its own.
Json profile_with(const Json& patch) {
    Json p = BoardSim::profile_with(patch);
    if (patch.is_null() || !patch.contains("ocd_port")) p["ocd_port"] = BoardSim::free_port();
    return p;
}

bool port_accepts(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

TEST(OcdDevice, HaltReadWriteAndShutdown) {
    BoardSim sim(profile_with({}));
    OcdDevice device(sim.program_dir(), sim.ocd_port());
    EXPECT_EQ(device.GetType(), DEVICE_OPENOCD);
    ASSERT_TRUE(device.Connect("HV2200"));
    EXPECT_TRUE(device.HasConnected());
    EXPECT_EQ(device.target(), "HV2200");
    EXPECT_TRUE(device.DoHalt());

    // The server prints the word most significant byte first: no reversal.
    EXPECT_EQ(device.IoRead(0xfd5f8000), 0x12345678);
    EXPECT_EQ(device.IoRead(0xff000010), 0xa5);
    EXPECT_TRUE(device.IoWrite(0xfd5f8000, 0xffff0001));
    EXPECT_EQ(device.IoRead(0xfd5f8000), 0x12340001);
    EXPECT_EQ(device.GetPowerTree(), nullptr);

    EXPECT_TRUE(device.Disconnect());
    EXPECT_FALSE(device.HasConnected());
    EXPECT_EQ(device.target(), "");
    EXPECT_FALSE(port_accepts(sim.ocd_port()));
    EXPECT_EQ(sim.read_register(0xfd5f8000), 0x12340001u);
    EXPECT_FALSE(device.Disconnect());
}

TEST(OcdDevice, WithoutConnectionNothingIsSent) {
    BoardSim sim(profile_with({}));
    OcdDevice device(sim.program_dir(), sim.ocd_port());
    EXPECT_EQ(device.IoRead(0xfd5f8000), -1);
    EXPECT_FALSE(device.IoWrite(0xfd5f8000, 0xffff0000));
    EXPECT_FALSE(device.Disconnect());
    EXPECT_EQ(device.GetPowerTree(), nullptr);
}

TEST(OcdDevice, WideWriteSendsLowWordThenHighWord) {
    BoardSim sim(profile_with({}));
    OcdDevice device(sim.program_dir(), sim.ocd_port());
    ASSERT_TRUE(device.Connect("hv2200"));
    EXPECT_TRUE(device.IoWrite(0x1000, 0xaabbccdd11223344ull, 8));
    EXPECT_EQ(device.IoRead(0x1004), 0xaabbccdd);
    EXPECT_EQ(device.IoRead(0x1000), 0x11223344);
}

TEST(OcdDevice, HaltTimeoutLeavesTheConnectionOpen) {
    BoardSim sim(profile_with({{"halt", "timeout"}}));
    OcdDevice device(sim.program_dir(), sim.ocd_port());
    ASSERT_TRUE(device.Connect("hv2200"));
    EXPECT_EQ(failure_text([&] { device.DoHalt(); }), "halt timeout");
    EXPECT_TRUE(device.HasConnected());
    EXPECT_TRUE(device.Disconnect());
}

TEST(OcdDevice, ServerThatCannotRun) {
    BoardSim sim(profile_with({}));
    sim.set_executable("openocd", false);
    OcdDevice device(sim.program_dir(), sim.ocd_port());
    EXPECT_NE(ascii_lower(failure_text([&] { device.Connect("hv2200"); })).find("denied"), std::string::npos);
    EXPECT_FALSE(device.HasConnected());

    sim.remove_tool("openocd");
    EXPECT_NE(failure_text([&] { device.Connect("hv2200"); }).find("No such file"), std::string::npos);
    EXPECT_FALSE(device.HasConnected());
    EXPECT_FALSE(device.Disconnect());
}

TEST(OcdDevice, NothingListeningOnThePort) {
    // The server listens elsewhere than the device connects to.
    BoardSim sim(profile_with({}));
    OcdDevice device(sim.program_dir(), BoardSim::free_port());
    EXPECT_NE(failure_text([&] { device.Connect("hv2200"); }).find("Connection refused"), std::string::npos);
    EXPECT_FALSE(device.HasConnected());
    EXPECT_TRUE(port_accepts(sim.ocd_port()));
    // The server that was started is killed.
    EXPECT_FALSE(device.Disconnect());
    EXPECT_FALSE(port_accepts(sim.ocd_port()));
}

TEST(OcdDevice, ConnectKillsOneLeftoverServer) {
    BoardSim sim(profile_with({}));
    Json second_profile = sim.profile();
    second_profile["ocd_port"] = BoardSim::free_port();
    BoardSim second(second_profile);

    // An earlier run's server holds the port; another one runs elsewhere.
    ChildProcess leftover({sim.bin_dir() / "openocd", {"-r", "hv2200"}, Stream::Null, Stream::Null, Stream::Null});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ChildProcess other({second.bin_dir() / "openocd", {"-r", "hv2200"}, Stream::Null, Stream::Null, Stream::Null});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(port_accepts(sim.ocd_port()));

    OcdDevice device(sim.program_dir(), sim.ocd_port());
    ASSERT_TRUE(device.Connect("hv2200"));
    EXPECT_TRUE(device.DoHalt());
    EXPECT_EQ(device.IoRead(0xff000010), 0xa5);
    EXPECT_FALSE(leftover.running());
    EXPECT_TRUE(other.running());
    EXPECT_TRUE(device.Disconnect());
}

TEST(OcdDevice, ReadFailures) {
    struct Case {
        const char* name;
        Json faults;
    };
    const Case cases[] = {
        {"reply well after the read window", {{"late_reply_ms", 800}}},
        {"reply without the address line", {{"no_address_line", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BoardSim sim(profile_with({{"faults", c.faults}}));
        OcdDevice device(sim.program_dir(), sim.ocd_port());
        ASSERT_TRUE(device.Connect("hv2200"));
        EXPECT_EQ(failure_text([&] { device.IoRead(0xff000010); }), "read fail");
        EXPECT_TRUE(device.HasConnected());
    }
}

TEST(OcdDevice, LateReplyIsDiscardedByTheNextExchange) {
    BoardSim sim(profile_with({{"faults", {{"late_reply_ms", 800}}}}));
    OcdDevice device(sim.program_dir(), sim.ocd_port());
    ASSERT_TRUE(device.Connect("hv2200"));
    EXPECT_EQ(failure_text([&] { device.IoRead(0xff000010); }), "read fail");
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    // The first reply is waiting now; taking it would make this read succeed.
    EXPECT_EQ(failure_text([&] { device.IoRead(0xff000010); }), "read fail");
}

TEST(OcdDevice, ServerThatDiesMidSession) {
    BoardSim sim(profile_with({{"faults", {{"die_after_commands", 2}}}}));
    OcdDevice device(sim.program_dir(), sim.ocd_port());
    ASSERT_TRUE(device.Connect("hv2200"));
    EXPECT_TRUE(device.DoHalt());
    EXPECT_EQ(device.IoRead(0xff000010), 0xa5);
    EXPECT_NE(failure_text([&] { device.IoRead(0xff000010); }), "");
    EXPECT_NE(failure_text([&] { device.IoRead(0xff000010); }), "");
    try {
        device.Disconnect();
    } catch (const AdbFailure&) {
    }
    EXPECT_FALSE(device.HasConnected());
}

TEST(OcdDevice, ServerThatIgnoresShutdownIsKilled) {
    BoardSim sim(profile_with({{"faults", {{"ignore_exit", true}}}}));
    OcdDevice device(sim.program_dir(), sim.ocd_port());
    ASSERT_TRUE(device.Connect("hv2200"));
    EXPECT_EQ(failure_text([&] { device.Disconnect(); }), "unknown msg");
    EXPECT_FALSE(device.HasConnected());
    EXPECT_FALSE(port_accepts(sim.ocd_port()));
}

}  // namespace
}  // namespace lumaro
