// AdbDevice against the board simulator installed as bin/linux/adb.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "device/adb_device.h"
#include "device/text.h"
#include "support/boardsim_fixture.h"

namespace lumaro {
namespace {

constexpr const char* kSerial = "HV2200SIM01";

Json profile_with(const Json& patch) { return BoardSim::profile_with(patch); }

TEST(AdbDeviceList, KeepsOnlyBoardsReadyForUseInAdbOrder) {
    const std::string no_permissions =
        "no permissions (missing udev rules? user is in the plugdev group); see "
        "[http://developer.android.com/tools/device.html]";
    for (bool old_client : {false, true}) {
        SCOPED_TRACE(old_client ? "old client" : "current client");
        BoardSim sim(profile_with({{"old_client", old_client},
                                   {"boards", {{{"serial", "B1"}, {"state", "device"}},
                                               {{"serial", "B2"}, {"state", "unauthorized"}},
                                               {{"serial", "B3"}, {"state", "offline"}},
                                               {{"serial", "B4"}, {"state", no_permissions}},
                                               {{"serial", "B5"}, {"state", "device"}}}}}));
        EXPECT_EQ(AdbDevice::ListDevices(sim.program_dir()), (std::vector<std::string>{"B1", "B5"}));
    }
}

TEST(AdbDeviceList, NoBoardGivesAnEmptyList) {
    BoardSim sim(profile_with({{"boards", Json::array()}}));
    EXPECT_TRUE(AdbDevice::ListDevices(sim.program_dir()).empty());
}

TEST(AdbDeviceList, AdbThatCannotRunOrFailsRaises) {
    BoardSim sim;
    sim.set_executable("adb", false);
    EXPECT_NE(ascii_lower(failure_text([&] { AdbDevice::ListDevices(sim.program_dir()); })).find("denied"),
              std::string::npos);
    sim.remove_tool("adb");
    EXPECT_NE(failure_text([&] { AdbDevice::ListDevices(sim.program_dir()); }).find("No such file"), std::string::npos);

    // A simulator that cannot read its profile ends with status 1.
    BoardSim broken;
    std::ofstream(broken.bin_dir() / "board.json", std::ios::trunc) << "{ not json";
    EXPECT_THROW(AdbDevice::ListDevices(broken.program_dir()), AdbFailure);
}

TEST(AdbDevice, ReadsInMemoryOrderAndWritesThroughTheMask) {
    BoardSim sim;
    AdbDevice device(sim.program_dir());
    EXPECT_EQ(device.GetType(), DEVICE_ADB);
    ASSERT_TRUE(device.Connect(kSerial));
    EXPECT_TRUE(device.HasConnected());
    EXPECT_EQ(device.serial(), kSerial);

    // The board prints 78 56 34 12 and a5 00 00 00.
    EXPECT_EQ(device.IoRead(0xfd5f8000), 0x12345678);
    EXPECT_EQ(device.IoRead(0xff000010), 0xa5);
    EXPECT_EQ(device.IoRead(0x10), 0);

    // Only the enabled low bit changes; a read-only register keeps its value.
    EXPECT_TRUE(device.IoWrite(0xfd5f8000, 0x00010001));
    EXPECT_TRUE(device.IoWrite(0xfd8a0070, 0xffffffff));
    EXPECT_EQ(device.IoRead(0xfd5f8000), 0x12345679);
    EXPECT_EQ(device.IoRead(0xfd8a0070), 5);

    EXPECT_TRUE(device.Disconnect());
    EXPECT_FALSE(device.HasConnected());
    EXPECT_EQ(device.serial(), "");
    // The value outlives the adb process that wrote it.
    EXPECT_EQ(sim.read_register(0xfd5f8000), 0x12345679u);
}

TEST(AdbDevice, WithoutConnectionNothingIsSent) {
    BoardSim sim;
    AdbDevice device(sim.program_dir());
    EXPECT_FALSE(device.HasConnected());
    EXPECT_EQ(device.IoRead(0xfd5f8000), -1);
    EXPECT_FALSE(device.IoWrite(0xfd5f8000, 0xffff0000));
    EXPECT_FALSE(device.Disconnect());
    EXPECT_EQ(device.GetPowerTree(), nullptr);
    EXPECT_EQ(sim.read_register(0xfd5f8000), 0x12345678u);
}

TEST(AdbDevice, WideWriteSendsLowWordThenHighWord) {
    BoardSim sim;
    AdbDevice device(sim.program_dir());
    ASSERT_TRUE(device.Connect(kSerial));
    EXPECT_TRUE(device.IoWrite(0x1000, 0x1122334455667788ull, 8));
    // A read goes through the same shell after both writes.
    EXPECT_EQ(device.IoRead(0x1004), 0x11223344);
    EXPECT_EQ(sim.read_register(0x1000), 0x55667788u);
}

struct ConnectCase {
    const char* name;
    Json patch;
    const char* serial;
    const char* failure;  // "" for success
    bool connected_after;
};

TEST(AdbDevice, ConnectOutcomes) {
    const ConnectCase cases[] = {
        {"board without io", {{"has_io", false}}, kSerial, "io not found", false},
        {"old board, non-root prompt", {{"terminal", true}, {"root", false}}, kSerial, "root failed", true},
        {"old board, root prompt", {{"terminal", true}}, kSerial, "", true},
        // adb root ends with 0 although it refused, and a modern shell prints nothing.
        {"modern board refusing root", {{"root", false}}, kSerial, "", true},
        // adb root fails, the shell prints nothing and ends at once.
        {"unknown serial", Json::object(), "NOSUCHBOARD", "root failed", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BoardSim sim(profile_with(c.patch));
        AdbDevice device(sim.program_dir());
        EXPECT_EQ(failure_text([&] { device.Connect(c.serial); }), c.failure);
        EXPECT_EQ(device.HasConnected(), c.connected_after);
        // Whatever state Connect left, Disconnect drops it.
        try {
            device.Disconnect();
        } catch (const AdbFailure&) {
        }
        EXPECT_FALSE(device.HasConnected());
    }
}

TEST(AdbDevice, ConnectWithoutRunnableAdbRaisesTheSystemText) {
    BoardSim sim;
    sim.set_executable("adb", false);
    AdbDevice device(sim.program_dir());
    EXPECT_NE(ascii_lower(failure_text([&] { device.Connect(kSerial); })).find("denied"), std::string::npos);
    EXPECT_FALSE(device.HasConnected());

    sim.remove_tool("adb");
    EXPECT_NE(failure_text([&] { device.Connect(kSerial); }).find("No such file"), std::string::npos);
    EXPECT_FALSE(device.HasConnected());
}

TEST(AdbDevice, ReadFailures) {
    struct Case {
        const char* name;
        Json faults;
        const char* failure;
    };
    const Case cases[] = {
        {"reply well after the read window", {{"late_reply_ms", 800}}, "read timeout"},
        {"reply without the address line", {{"no_address_line", true}}, "read fail"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BoardSim sim(profile_with({{"faults", c.faults}}));
        AdbDevice device(sim.program_dir());
        ASSERT_TRUE(device.Connect(kSerial));
        EXPECT_EQ(failure_text([&] { device.IoRead(0xfd5f8000); }), c.failure);
        EXPECT_TRUE(device.HasConnected());
    }
}

TEST(AdbDevice, ReplyArrivingLateIsNotTakenForALaterRead) {
    BoardSim sim(profile_with({{"faults", {{"late_reply_ms", 800}}}}));
    AdbDevice device(sim.program_dir());
    ASSERT_TRUE(device.Connect(kSerial));
    EXPECT_EQ(failure_text([&] { device.IoRead(0xfd5f8000); }), "read timeout");
    device.IoWrite(0xfd5f8000, 0xffff0000);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    // The first reply (the old value) has arrived by now; it must not answer this read.
    EXPECT_EQ(failure_text([&] { device.IoRead(0xfd5f8000); }), "read timeout");
}

TEST(AdbDevice, OldBoardEchoOfManyWritesDoesNotHideTheReply) {
    BoardSim sim(profile_with({{"terminal", true}}));
    AdbDevice device(sim.program_dir());
    ASSERT_TRUE(device.Connect(kSerial));
    // Each write is echoed with a prompt: far more than one 1024-byte read.
    for (uint32_t i = 0; i < 60; ++i) device.IoWrite(0x2000 + 4 * i, i);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(device.IoRead(0x2000 + 4 * 59), 59);
    EXPECT_EQ(device.IoRead(0xfd5f8000), 0x12345678);
    EXPECT_TRUE(device.Disconnect());
}

TEST(AdbDevice, ShellThatDiesMidSession) {
    BoardSim sim(profile_with({{"faults", {{"die_after_commands", 1}}}}));
    AdbDevice device(sim.program_dir());
    ASSERT_TRUE(device.Connect(kSerial));
    EXPECT_EQ(device.IoRead(0xff000010), 0xa5);
    EXPECT_EQ(failure_text([&] { device.IoRead(0xff000010); }), "read timeout");
    EXPECT_NE(failure_text([&] { device.IoWrite(0xff000010, 1); }), "");
    EXPECT_TRUE(device.HasConnected());
    // "exit" cannot be sent any more: the connection is dropped all the same.
    EXPECT_FALSE(device.Disconnect());
    EXPECT_FALSE(device.HasConnected());
}

TEST(AdbDevice, ShellThatIgnoresExitStaysConnected) {
    BoardSim sim(profile_with({{"faults", {{"ignore_exit", true}}}}));
    auto device = std::make_unique<AdbDevice>(sim.program_dir());
    ASSERT_TRUE(device->Connect(kSerial));
    EXPECT_THROW(device->Disconnect(), AdbFailure);
    EXPECT_TRUE(device->HasConnected());
    EXPECT_EQ(device->IoRead(0xff000010), 0xa5);
    EXPECT_THROW(device->Disconnect(), AdbFailure);
    device.reset();  // destruction ends the shell without raising
}

TEST(AdbDevice, ThreadsSharingTheDeviceGetTheirOwnReplies) {
    BoardSim sim;
    AdbDevice device(sim.program_dir());
    ASSERT_TRUE(device.Connect(kSerial));
    auto reader = [&](uint32_t address, int64_t expected, int& wrong) {
        for (int i = 0; i < 4; ++i)
            if (device.IoRead(address) != expected) ++wrong;
    };
    int wrong_a = 0, wrong_b = 0;
    std::thread a(reader, 0xfd5f8000, 0x12345678, std::ref(wrong_a));
    std::thread b(reader, 0xff000010, 0xa5, std::ref(wrong_b));
    a.join();
    b.join();
    EXPECT_EQ(wrong_a, 0);
    EXPECT_EQ(wrong_b, 0);
}

TEST(AdbDevice, PowerTreeFromTheBoard) {
    BoardSim sim;
    AdbDevice device(sim.program_dir());
    ASSERT_TRUE(device.Connect(kSerial));
    auto tree = device.GetPowerTree();
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->root().headers,
              (std::vector<std::string>{"regulator", "use", "open", "bypass", "opmode", "voltage", "current", "min", "max"}));
    auto vccio4 = tree->search([](const RegulatorNode& n) { return n.name() == "fe000000.syscon:io-domains-vccio4"; });
    ASSERT_EQ(vccio4.size(), 1u);
    EXPECT_EQ(vccio4[0]->parent()->name(), "vcc_1v8");
    EXPECT_EQ(vccio4[0]->parent()->value("voltage"), "1800mV");
    EXPECT_EQ(vccio4[0]->value("min"), "1800mV");
    EXPECT_EQ(vccio4[0]->value("max"), "3300mV");
    auto mmc = tree->search([](const RegulatorNode& n) { return n.name() == "fe310000.mmc-vqmmc"; });
    ASSERT_EQ(mmc.size(), 1u);
    EXPECT_EQ(mmc[0]->value("current"), "10mA*");
    // The shell is still usable afterwards.
    EXPECT_EQ(device.IoRead(0xff000010), 0xa5);
}

TEST(AdbDevice, PowerTreeCollectedFromManyPieces) {
    Json p = BoardSim::default_profile();
    Json regulators = Json::array();
    for (int i = 0; i < 120; ++i)
        regulators.push_back({{"name", "vcc_rail_" + std::to_string(i)}, {"voltage_mv", 1000 + i},
                              {"consumers", {{{"name", "dev" + std::to_string(i) + "-supply"}, {"use", 1}}}}});
    p["regulators"] = regulators;
    BoardSim sim(p);
    AdbDevice device(sim.program_dir());
    ASSERT_TRUE(device.Connect(kSerial));
    auto tree = device.GetPowerTree();
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->root().children().size(), 120u);
    EXPECT_EQ(tree->root().children().back()->name(), "vcc_rail_119");
    EXPECT_EQ(tree->root().children().back()->value("voltage"), "1119mV");
    EXPECT_EQ(tree->root().children().back()->children().at(0)->name(), "dev119-supply");
}

TEST(AdbDevice, PowerTreeRefusedWithoutRoot) {
    // The modern shell sends "Permission denied" to the error output, which is discarded.
    BoardSim sim(profile_with({{"root", false}}));
    AdbDevice device(sim.program_dir());
    ASSERT_TRUE(device.Connect(kSerial));
    EXPECT_EQ(device.GetPowerTree(), nullptr);
}

}  // namespace
}  // namespace lumaro
