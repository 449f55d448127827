// AdbDevice through Debian's adb client and server, against the simulated
// board's adbd (and, for states the real client cannot reach here, the
// simulator imitating the client).
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "device/adb_device.h"
#include "device/text.h"
#include "support/boardsim_fixture.h"

namespace lumaro {
namespace {

Json profile_with(const Json& patch) { return BoardSim::profile_with(patch); }

// Child processes of this test still running the adb client: a device that
// gave up on a board must not leave one behind.
int adb_children() {
    int count = 0;
    DIR* proc = ::opendir("/proc");
    while (dirent* entry = proc ? ::readdir(proc) : nullptr) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        size_t close = text.rfind(')');
        if (close == std::string::npos || text.find("(adb)") == std::string::npos) continue;
        int ppid = std::atoi(text.c_str() + text.find(' ', close + 3) + 1);
        if (ppid == ::getpid() && text[close + 2] != 'Z') ++count;
    }
    if (proc) ::closedir(proc);
    return count;
}

bool starts_with(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }

TEST(AdbDeviceList, StatesAsTheRealClientListsThem) {
    BoardSim sim(profile_with({{"boards", {{{"serial", "B1"}, {"state", "device"}},
                                           {{"serial", "B2"}, {"state", "unauthorized"}},
                                           {{"serial", "B3"}, {"state", "offline"}},
                                           {{"serial", "B4"}, {"state", "device"}}}}}));
    auto boards = AdbDevice::ListBoards(sim.program_dir());
    auto state_of = [&](size_t i) {
        for (const auto& b : boards)
            if (b.serial == sim.serial(i)) return b.state;
        return std::string("(not listed)");
    };
    EXPECT_EQ(state_of(0), "device");
    EXPECT_EQ(state_of(1), "unauthorized");
    EXPECT_EQ(state_of(2), "offline");
    EXPECT_EQ(state_of(3), "device");
    auto serials = AdbDevice::ListDevices(sim.program_dir());
    std::sort(serials.begin(), serials.end());
    std::vector<std::string> expected{sim.serial(0), sim.serial(3)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(serials, expected);
}

TEST(AdbDeviceList, StatesWithBlanksAndAnOldClient) {
    // A USB board without udev rules only shows on a real bench: the
    // imitated client prints it as adb does.
    const std::string no_permissions =
        "no permissions (missing udev rules? user is in the plugdev group); see "
        "[http://developer.android.com/tools/device.html]";
    for (bool old_client : {false, true}) {
        SCOPED_TRACE(old_client ? "old client" : "current client");
        BoardSim sim(profile_with({{"old_client", old_client},
                                   {"boards", {{{"serial", "B1"}, {"state", "device"}},
                                               {{"serial", "B4"}, {"state", no_permissions}},
                                               {{"serial", "B5"}, {"state", "device"}}}}}),
                     BoardSim::Client::Imitated);
        EXPECT_EQ(AdbDevice::ListBoards(sim.program_dir()),
                  (std::vector<AdbDevice::Board>{{"B1", "device"}, {"B4", no_permissions}, {"B5", "device"}}));
        EXPECT_EQ(AdbDevice::ListDevices(sim.program_dir()), (std::vector<std::string>{"B1", "B5"}));
    }
}

TEST(AdbDeviceList, NoBoardGivesAnEmptyList) {
    BoardSim sim(profile_with({{"boards", Json::array()}}));
    for (const auto& b : AdbDevice::ListBoards(sim.program_dir())) EXPECT_EQ(b.serial.find("127.0.0.1:"), std::string::npos);
}

TEST(AdbDeviceList, AdbThatCannotRunOrFailsRaises) {
    BoardSim sim;
    sim.set_executable("adb", false);
    EXPECT_NE(ascii_lower(failure_text([&] { AdbDevice::ListDevices(sim.program_dir()); })).find("denied"),
              std::string::npos);
    sim.remove_tool("adb");
    EXPECT_NE(failure_text([&] { AdbDevice::ListDevices(sim.program_dir()); }).find("No such file"), std::string::npos);

    // An imitated client that cannot read its profile ends with status 1.
    BoardSim broken(BoardSim::default_profile(), BoardSim::Client::Imitated);
    std::ofstream(broken.bin_dir() / "board.json", std::ios::trunc) << "{ not json";
    EXPECT_THROW(AdbDevice::ListDevices(broken.program_dir()), AdbFailure);
}

TEST(AdbDevice, ReadsInMemoryOrderAndWritesThroughTheMask) {
    for (bool old_board : {false, true}) {
        SCOPED_TRACE(old_board ? "old board: terminal with prompt" : "modern board: shell protocol v2");
        BoardSim sim(profile_with({{"shell_v2", !old_board}, {"prompt_prefix", old_board ? "hv2200_evb:/ " : ""}}));
        AdbDevice device(sim.program_dir());
        EXPECT_EQ(device.GetType(), DEVICE_ADB);
        ASSERT_TRUE(device.Connect(sim.serial()));
        EXPECT_TRUE(device.HasConnected());
        EXPECT_EQ(device.serial(), sim.serial());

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
        EXPECT_EQ(sim.read_register(0xfd5f8000), 0x12345679u);
        EXPECT_EQ(adb_children(), 0);
    }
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
    ASSERT_TRUE(device.Connect(sim.serial()));
    EXPECT_TRUE(device.IoWrite(0x1000, 0x1122334455667788ull, 8));
    // A read goes through the same shell after both writes.
    EXPECT_EQ(device.IoRead(0x1004), 0x11223344);
    EXPECT_EQ(sim.read_register(0x1000), 0x55667788u);
}

struct ConnectCase {
    const char* name;
    Json patch;
    size_t board;        // which board of the profile to connect
    const char* failure;  // how the failure text starts; "" for success
    bool connected_after;
};

TEST(AdbDevice, ConnectOutcomes) {
    const Json unauthorized = {{"boards", {{{"serial", "U"}, {"state", "unauthorized"}}}}};
    const Json offline = {{"boards", {{{"serial", "O"}, {"state", "offline"}}}}};
    const ConnectCase cases[] = {
        {"root already", Json::object(), 0, "", true},
        // The board drops the link, comes back as root, and the client waits for it.
        {"root after a restart", {{"adbd_root", "restart"}}, 0, "", true},
        // adb root ends with 0 although it refused; its answer tells.
        {"production board", {{"adbd_root", "production"}},
         0, "root failed: adbd cannot run as root in production builds", true},
        {"old board refusing root", {{"shell_v2", false}, {"adbd_root", "production"}},
         0, "root failed: adbd cannot run as root in production builds", true},
        {"board without io", {{"has_io", false}}, 0, "io not found", false},
        // An old board's adb shell always ends with 0: the status comes from the board.
        {"old board without io", {{"shell_v2", false}, {"has_io", false}}, 0, "io not found", false},
        {"unauthorized board", unauthorized, 0, "adb shell failed with status 1: error: device unauthorized.", false},
        {"offline board", offline, 0, "adb shell failed with status 1: error: device offline", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BoardSim sim(profile_with(c.patch));
        AdbDevice device(sim.program_dir());
        std::string failure = failure_text([&] { device.Connect(sim.serial(c.board)); });
        if (*c.failure == '\0') {
            EXPECT_EQ(failure, "");
        } else {
            EXPECT_TRUE(starts_with(failure, c.failure)) << failure;
        }
        EXPECT_EQ(device.HasConnected(), c.connected_after);
        // Whatever state Connect left, Disconnect drops it.
        try {
            device.Disconnect();
        } catch (const AdbFailure&) {
        }
        EXPECT_FALSE(device.HasConnected());
        EXPECT_EQ(adb_children(), 0);
    }
}

TEST(AdbDevice, UnknownSerialIsAdbsOwnError) {
    BoardSim sim;
    AdbDevice device(sim.program_dir());
    std::string failure = failure_text([&] { device.Connect("NOSUCHBOARD"); });
    EXPECT_NE(failure.find("device 'NOSUCHBOARD' not found"), std::string::npos) << failure;
    EXPECT_FALSE(device.HasConnected());
}

TEST(AdbDevice, ConnectWithoutRunnableAdbRaisesTheSystemText) {
    BoardSim sim;
    sim.set_executable("adb", false);
    AdbDevice device(sim.program_dir());
    EXPECT_NE(ascii_lower(failure_text([&] { device.Connect(sim.serial()); })).find("denied"), std::string::npos);
    EXPECT_FALSE(device.HasConnected());

    sim.remove_tool("adb");
    EXPECT_NE(failure_text([&] { device.Connect(sim.serial()); }).find("No such file"), std::string::npos);
    EXPECT_FALSE(device.HasConnected());
}

TEST(AdbDevice, ReadFailuresCarryTheBoardsWords) {
    struct Case {
        const char* name;
        Json patch;
        const char* failure;  // how it starts
    };
    const Case cases[] = {
        {"reply well after the read window", {{"faults", {{"late_reply_ms", 800}}}}, "read timeout"},
        {"reply without the address line", {{"faults", {{"no_address_line", true}}}}, "read fail: a5 00 00 00"},
        {"io without access to memory", {{"mem_access", false}}, "read fail: open /dev/mem: Permission denied"},
        {"old board without access to memory", {{"mem_access", false}, {"shell_v2", false}},
         "read fail: open /dev/mem: Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BoardSim sim(profile_with(c.patch));
        AdbDevice device(sim.program_dir());
        ASSERT_TRUE(device.Connect(sim.serial()));
        std::string failure = failure_text([&] { device.IoRead(0xff000010); });
        EXPECT_TRUE(starts_with(failure, c.failure)) << failure;
        EXPECT_TRUE(device.HasConnected());
    }
}

TEST(AdbDevice, ReplyArrivingLateIsNotTakenForALaterRead) {
    BoardSim sim(profile_with({{"faults", {{"late_reply_ms", 800}}}}));
    AdbDevice device(sim.program_dir());
    ASSERT_TRUE(device.Connect(sim.serial()));
    // A reply that comes after its deadline says so, with both times.
    std::string late = failure_text([&] { device.IoRead(0xfd5f8000); });
    EXPECT_TRUE(starts_with(late, "read timeout: answered after ")) << late;
    EXPECT_TRUE(late.ends_with(" ms; deadline 400 ms")) << late;
    EXPECT_TRUE(device.HasConnected());
    device.IoWrite(0xfd5f8000, 0xffff0000);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    // Nothing of the first reply (the old value) may answer this read.
    EXPECT_TRUE(starts_with(failure_text([&] { device.IoRead(0xfd5f8000); }), "read timeout: answered after "));
}

TEST(AdbDevice, OldBoardEchoOfManyWritesDoesNotHideTheReply) {
    BoardSim sim(profile_with({{"shell_v2", false}}));
    AdbDevice device(sim.program_dir());
    ASSERT_TRUE(device.Connect(sim.serial()));
    // Each write is echoed with a prompt: far more than one 1024-byte read.
    for (uint32_t i = 0; i < 60; ++i) device.IoWrite(0x2000 + 4 * i, i);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(device.IoRead(0x2000 + 4 * 59), 59);
    EXPECT_EQ(device.IoRead(0xfd5f8000), 0x12345678);
    EXPECT_TRUE(device.Disconnect());
}

TEST(AdbDevice, LinkThatDropsMidSession) {
    for (bool old_board : {false, true}) {
        SCOPED_TRACE(old_board ? "old board" : "modern board");
        // Connect runs one command (the check for `io`), the first read another.
        BoardSim sim(profile_with({{"shell_v2", !old_board}, {"faults", {{"die_after_commands", 2}}}}));
        AdbDevice device(sim.program_dir());
        ASSERT_TRUE(device.Connect(sim.serial()));
        EXPECT_EQ(device.IoRead(0xff000010), 0xa5);
        // The board is gone: a clear failure, and the device lets go of it.
        // adb, asked after the shell ended, tells what became of the board.
        std::string failure = failure_text([&] { device.IoRead(0xff000010); });
        EXPECT_TRUE(starts_with(failure, "the board went offline: the board's shell ended") ||
                    starts_with(failure, "the board disconnected: the board's shell ended"))
            << failure;
        EXPECT_FALSE(device.HasConnected());
        EXPECT_FALSE(device.IoWrite(0xff000010, 1));
        EXPECT_EQ(device.IoRead(0xff000010), -1);
        EXPECT_FALSE(device.Disconnect());
        EXPECT_EQ(adb_children(), 0);
    }
}

// A link that hangs (the shell stays, nothing answers) is let go of at the
// read's deadline and a short grace; a slow reply (above) is not.
TEST(AdbDevice, LinkThatFallsSilentIsNoLongerConnected) {
    BoardSim sim(profile_with({{"faults", {{"silent_after_commands", 2}}}}));
    AdbDevice device(sim.program_dir());
    ASSERT_TRUE(device.Connect(sim.serial()));
    EXPECT_EQ(device.IoRead(0xff000010), 0xa5);
    EXPECT_EQ(failure_text([&] { device.IoRead(0xff000010); }), "read timeout: the board stopped answering");
    EXPECT_FALSE(device.HasConnected());
    EXPECT_EQ(device.IoRead(0xff000010), -1);
    EXPECT_FALSE(device.IoWrite(0xff000010, 1));
    EXPECT_EQ(adb_children(), 0);
}

TEST(AdbDevice, ShellThatIgnoresExitStaysConnected) {
    BoardSim sim(profile_with({{"faults", {{"ignore_exit", true}}}}));
    auto device = std::make_unique<AdbDevice>(sim.program_dir());
    ASSERT_TRUE(device->Connect(sim.serial()));
    EXPECT_THROW(device->Disconnect(), AdbFailure);
    EXPECT_TRUE(device->HasConnected());
    EXPECT_EQ(device->IoRead(0xff000010), 0xa5);
    EXPECT_THROW(device->Disconnect(), AdbFailure);
    device.reset();  // destruction ends the shell without raising
    EXPECT_EQ(adb_children(), 0);
}

// A board file far larger than any board prints (a 5 MiB identity, as a
// board made to hurt might serve): the read stops at its bound, says which,
// and takes the link down rather than reading on.
TEST(AdbDevice, BoardFileLargerThanItsBoundIsNotRead) {
    BoardSim sim(profile_with({{"compatible", {std::string(5 << 20, 'x'), "hv,hv2200"}}}));
    AdbDevice device(sim.program_dir());
    ASSERT_TRUE(device.Connect(sim.serial()));
    EXPECT_EQ(failure_text([&] { device.ReadBoardFile("/proc/device-tree/compatible"); }),
              "/proc/device-tree/compatible of the board is larger than 4096 KiB, far more than a board prints; "
              "not read");
    EXPECT_FALSE(device.HasConnected());
    EXPECT_EQ(adb_children(), 0);
}

TEST(AdbDevice, ThreadsSharingTheDeviceGetTheirOwnReplies) {
    BoardSim sim;
    AdbDevice device(sim.program_dir());
    ASSERT_TRUE(device.Connect(sim.serial()));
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

TEST(AdbDevice, PowerTreeFromTheBoardInBothKernelFormats) {
    for (const char* format : {"current", "old"}) {
        for (bool old_board : {false, true}) {
            SCOPED_TRACE(std::string(format) + (old_board ? ", old board" : ", modern board"));
            BoardSim sim(profile_with({{"summary_format", format}, {"shell_v2", !old_board},
                                       {"prompt_prefix", old_board ? "hv2200_evb:/ " : ""}}));
            AdbDevice device(sim.program_dir());
            ASSERT_TRUE(device.Connect(sim.serial()));
            auto tree = device.GetPowerTree();
            ASSERT_NE(tree, nullptr);
            const bool current = std::string(format) == "current";
            EXPECT_EQ(tree->root().headers.size(), current ? 9u : 8u);
            auto vccio4 = tree->search([](const RegulatorNode& n) { return n.name() == "fe000000.syscon:io-domains-vccio4"; });
            ASSERT_EQ(vccio4.size(), 1u);
            EXPECT_EQ(vccio4[0]->parent()->name(), "vcc_1v8");
            EXPECT_EQ(vccio4[0]->parent()->value("voltage"), "1800mV");
            EXPECT_EQ(vccio4[0]->value("voltage"), "");
            EXPECT_EQ(vccio4[0]->value("use"), current ? "1" : "");
            EXPECT_EQ(vccio4[0]->value("min"), "1800mV");
            EXPECT_EQ(vccio4[0]->value("max"), "3300mV");
            auto mmc = tree->search([](const RegulatorNode& n) { return n.name() == "fe310000.mmc-vqmmc"; });
            ASSERT_EQ(mmc.size(), 1u);
            EXPECT_EQ(mmc[0]->value("current"), current ? "10mA*" : "");
            // Nothing of a prompt made it into the tree.
            EXPECT_TRUE(tree->search([](const RegulatorNode& n) { return n.name().find('#') != std::string::npos ||
                                                                         n.name().find(":/") != std::string::npos; })
                            .empty());
            // The shell is still usable afterwards.
            EXPECT_EQ(device.IoRead(0xff000010), 0xa5);
        }
    }
}

// n rails "vcc_rail_I" at 1000 + I mV, each with one consumer "devI-supply".
Json many_rails(int n) {
    Json regulators = Json::array();
    for (int i = 0; i < n; ++i)
        regulators.push_back({{"name", "vcc_rail_" + std::to_string(i)}, {"voltage_mv", 1000 + i},
                              {"consumers", {{{"name", "dev" + std::to_string(i) + "-supply"}, {"use", 1}}}}});
    return regulators;
}

TEST(AdbDevice, PowerTreeCollectedFromManyPieces) {
    Json p = BoardSim::default_profile();
    p["regulators"] = many_rails(120);
    BoardSim sim(p);
    AdbDevice device(sim.program_dir());
    ASSERT_TRUE(device.Connect(sim.serial()));
    auto tree = device.GetPowerTree();
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->root().children().size(), 120u);
    EXPECT_EQ(tree->root().children().back()->name(), "vcc_rail_119");
    EXPECT_EQ(tree->root().children().back()->value("voltage"), "1119mV");
    EXPECT_EQ(tree->root().children().back()->children().at(0)->name(), "dev119-supply");
}

TEST(AdbDevice, PowerTreeRefusedSaysWhy) {
    for (const Json& patch : {Json{{"summary_format", "unreadable"}}, Json{{"adbd_root", "production"}}}) {
        SCOPED_TRACE(patch.dump());
        BoardSim sim(profile_with(patch));
        AdbDevice device(sim.program_dir());
        try {
            device.Connect(sim.serial());
        } catch (const AdbFailure&) {
            // root failed: the shell stays, and so does the question.
        }
        ASSERT_TRUE(device.HasConnected());
        EXPECT_EQ(failure_text([&] { device.GetPowerTree(); }),
                  "cat: /sys/kernel/debug/regulator/regulator_summary: Permission denied");
    }
}

// A board profile with n registers at 0x1000 + 4 * i holding 0x100 + i.
Json profile_with_registers(size_t n, const Json& patch = Json::object()) {
    Json p = profile_with(patch);
    for (size_t i = 0; i < n; ++i)
        p["registers"][fmt::format("0x{:x}", 0x1000 + 4 * i)] = fmt::format("0x{:x}", 0x100 + i);
    return p;
}

std::vector<uint32_t> register_addresses(size_t n) {
    std::vector<uint32_t> addresses;
    for (size_t i = 0; i < n; ++i) addresses.push_back(static_cast<uint32_t>(0x1000 + 4 * i));
    return addresses;
}

// All reads go to the shell in one write; each reply is matched to its read
// by its own end marker and its address, on both kinds of shell.
TEST(AdbDevice, PipelinedReadsComeBackInOrder) {
    struct Case {
        const char* name;
        Json patch;
    };
    const Case cases[] = {
        {"modern board", Json::object()},
        {"old board", {{"shell_v2", false}, {"prompt_prefix", "hv2200_evb:/ "}}},
        {"old board, prompt on the reply line",
         {{"shell_v2", false}, {"prompt_prefix", "hv2200_evb:/ "}, {"faults", {{"prompt_on_reply_line", true}}}}},
        {"a board that takes 45 ms an exchange", {{"faults", {{"late_reply_ms", 45}}}}},
    };
    const std::vector<uint32_t> addresses = register_addresses(200);  // more than one batch
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BoardSim sim(profile_with_registers(addresses.size(), c.patch));
        AdbDevice device(sim.program_dir());
        ASSERT_TRUE(device.Connect(sim.serial()));
        std::vector<uint32_t> values;
        device.IoReadEach(addresses, [&](size_t i, uint32_t value) {
            EXPECT_EQ(i, values.size());
            values.push_back(value);
        });
        ASSERT_EQ(values.size(), addresses.size());
        for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(values[i], 0x100 + i) << i;
        // The shell is in step afterwards: single reads and writes still match.
        EXPECT_EQ(device.IoRead(0xff000010), 0xa5);
        EXPECT_TRUE(device.IoWrite(0x1000, 0x77));
        EXPECT_EQ(device.IoRead(0x1000), 0x77);
    }
}

TEST(AdbDevice, PipelinedReadsStopAtTheReadThatFails) {
    // Connect runs one command; the board's shell ends on the eleventh read,
    // having answered the ten before it.
    BoardSim sim(profile_with_registers(40, {{"faults", {{"die_after_commands", 11}}}}), BoardSim::Client::Imitated);
    AdbDevice device(sim.program_dir());
    ASSERT_TRUE(device.Connect(sim.serial()));
    size_t handed = 0;
    std::string failure = failure_text([&] {
        device.IoReadEach(register_addresses(40), [&](size_t i, uint32_t value) {
            EXPECT_EQ(value, 0x100 + i);
            handed = i + 1;
        });
    });
    EXPECT_EQ(handed, 10u) << failure;
    EXPECT_FALSE(failure.empty());
    EXPECT_FALSE(device.HasConnected());
}

// An old board's prompt before the read-back row does not spoil the value,
// and a write the board refuses fails with the board's words.
TEST(AdbDevice, OldBoardPromptOnTheReplyLine) {
    BoardSim sim(profile_with({{"shell_v2", false},
                               {"prompt_prefix", "hv2200_evb:/ "},
                               {"faults", {{"prompt_on_reply_line", true}}}}));
    AdbDevice device(sim.program_dir());
    ASSERT_TRUE(device.Connect(sim.serial()));
    EXPECT_EQ(device.IoRead(0xff000010), 0xa5);
    EXPECT_TRUE(device.IoWrite(0xfd5f8000, 0xffff0001));
    EXPECT_EQ(device.IoRead(0xfd5f8000), 0x12340001);  // the high half is the write-enable mask
}

TEST(AdbDevice, WriteTheBoardRefusesIsAFailure) {
    for (bool old_board : {false, true}) {
        SCOPED_TRACE(old_board ? "old board" : "modern board");
        BoardSim sim(profile_with({{"mem_access", false}, {"shell_v2", !old_board}}));
        AdbDevice device(sim.program_dir());
        ASSERT_TRUE(device.Connect(sim.serial()));
        EXPECT_EQ(failure_text([&] { device.IoWrite(0xfd5f8000, 1); }),
                  "write fail: open /dev/mem: Permission denied");
        EXPECT_TRUE(device.HasConnected());
    }
}

// A summary that pauses is waited through: every row arrives, whatever the
// pauses in between.
TEST(AdbDevice, PowerTreeThatStallsOrTricklesIsWhole) {
    struct Case {
        const char* name;
        Json faults;
        bool old_board;
    };
    const Case cases[] = {
        {"a stall halfway", {{"summary_stall_ms", 300}}, false},
        {"1 KB every 30 ms", {{"summary_chunk_bytes", 1024}, {"summary_chunk_gap_ms", 30}}, false},
        {"1 KB every 30 ms, old board", {{"summary_chunk_bytes", 1024}, {"summary_chunk_gap_ms", 30}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json p = profile_with({{"faults", c.faults}, {"shell_v2", !c.old_board}});
        p["regulators"] = many_rails(225);
        BoardSim sim(p);
        AdbDevice device(sim.program_dir());
        ASSERT_TRUE(device.Connect(sim.serial()));
        auto tree = device.GetPowerTree();
        ASSERT_NE(tree, nullptr);
        ASSERT_EQ(tree->root().children().size(), 225u);
        EXPECT_EQ(tree->root().children().back()->name(), "vcc_rail_224");
        EXPECT_EQ(tree->root().children().back()->children().at(0)->name(), "dev224-supply");
    }
}

// A summary still incomplete at its deadline is a failure that says how far
// it came, never a cut-short tree.
TEST(AdbDevice, PowerTreeCutShortIsAFailure) {
    BoardSim sim(profile_with({{"faults", {{"summary_stall_ms", 15000}}}}));
    AdbDevice device(sim.program_dir());
    ASSERT_TRUE(device.Connect(sim.serial()));
    std::string failure = failure_text([&] { device.GetPowerTree(); });
    EXPECT_TRUE(starts_with(failure, "the regulator summary stopped after ")) << failure;
    EXPECT_TRUE(failure.ends_with(" lines")) << failure;
    EXPECT_FALSE(device.HasConnected());
    EXPECT_EQ(adb_children(), 0);
}

// A dropped link says what became of the board, as adb sees it.
TEST(AdbDevice, DroppedLinkSaysWhatBecameOfTheBoard) {
    BoardSim sim(profile_with({{"faults", {{"drop_after_commands", 2}}}}), BoardSim::Client::Imitated);
    AdbDevice device(sim.program_dir());
    ASSERT_TRUE(device.Connect(sim.serial()));
    EXPECT_EQ(device.IoRead(0xff000010), 0xa5);
    std::string failure = failure_text([&] { device.IoRead(0xff000010); });
    EXPECT_TRUE(starts_with(failure, "the board disconnected")) << failure;
    EXPECT_FALSE(device.HasConnected());
}

}  // namespace
}  // namespace lumaro
