// OcdDevice against the board simulator installed as bin/linux/openocd, as
// the bundled server (-r TARGET, `io`) and as a stock OpenOCD (-f FILE,
// `mdw` / `mww`). Each board listens on a free port of its own, so these
// tests never meet a server they did not start.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "device/ocd_device.h"
#include "device/process.h"
#include "device/server_record.h"
#include "device/text.h"
#include "support/boardsim_fixture.h"
#include "support/ocd_fixture.h"

namespace lumaro {
namespace {

using namespace std::chrono_literals;

OcdOptions stock_options(const OcdSim& sim) {
    OcdOptions options;
    options.port = sim.port();
    options.config = sim.write_config("board.cfg").filename();  // relative to the program directory
    return options;
}

OcdOptions bundled_options(const OcdSim& sim) {
    OcdOptions options;
    options.port = sim.port();
    return options;
}

struct Dialect {
    const char* name;
    OcdOptions (*options)(const OcdSim&);
    OcdDialect dialect;
};
const Dialect kDialects[] = {
    {"bundled server", bundled_options, OcdDialect::Bundled},
    {"stock OpenOCD", stock_options, OcdDialect::Stock},
};

TEST(OcdDevice, HaltReadWriteAndShutdown) {
    for (const auto& d : kDialects) {
        SCOPED_TRACE(d.name);
        OcdSim sim;
        OcdDevice device(sim.program_dir(), d.options(sim));
        EXPECT_EQ(device.GetType(), DEVICE_OPENOCD);
        EXPECT_EQ(device.dialect(), d.dialect);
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
        EXPECT_FALSE(port_accepts(sim.port()));
        EXPECT_EQ(sim.read_register(0xfd5f8000), 0x12340001u);
        EXPECT_FALSE(device.Disconnect());
        EXPECT_FALSE(std::filesystem::exists(sim.program_dir() / "Temp" / "openocd.pid"));
        EXPECT_EQ(zombie_children(), std::vector<pid_t>{});
    }
}

TEST(OcdDevice, WithoutConnectionNothingIsSent) {
    OcdSim sim;
    OcdDevice device(sim.program_dir(), sim.port());
    EXPECT_EQ(device.IoRead(0xfd5f8000), -1);
    EXPECT_FALSE(device.IoWrite(0xfd5f8000, 0xffff0000));
    EXPECT_FALSE(device.Disconnect());
    EXPECT_EQ(device.GetPowerTree(), nullptr);
}

TEST(OcdDevice, WideWriteSendsLowWordThenHighWord) {
    for (const auto& d : kDialects) {
        SCOPED_TRACE(d.name);
        OcdSim sim;
        OcdDevice device(sim.program_dir(), d.options(sim));
        ASSERT_TRUE(device.Connect("hv2200"));
        EXPECT_TRUE(device.IoWrite(0x1000, 0xaabbccdd11223344ull, 8));
        EXPECT_EQ(device.IoRead(0x1004), 0xaabbccdd);
        EXPECT_EQ(device.IoRead(0x1000), 0x11223344);
    }
}

TEST(OcdDevice, HaltFailuresNameTheServersLine) {
    struct Case {
        const char* halt;
        const char* failure;
    };
    const Case cases[] = {
        {"timeout", "halt timeout: timed out while waiting for target halted"},
        {"not_examined", "halt timeout: Target not examined yet"},
        {"no_target", "halt timeout: invalid command name \"halt\""},
    };
    for (const auto& d : kDialects) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(d.name) + ", " + c.halt);
            OcdSim sim(Json{{"halt", c.halt}});
            OcdDevice device(sim.program_dir(), d.options(sim));
            ASSERT_TRUE(device.Connect("hv2200"));
            EXPECT_EQ(failure_text([&] { device.DoHalt(); }), c.failure);
            // The connection stays: the user may disconnect.
            EXPECT_TRUE(device.HasConnected());
            EXPECT_TRUE(device.Disconnect());
        }
    }
}

TEST(OcdDevice, ServerThatCannotRun) {
    OcdSim sim;
    ::chmod((sim.bin_dir() / "openocd").c_str(), 0644);
    OcdDevice device(sim.program_dir(), sim.port());
    EXPECT_NE(ascii_lower(failure_text([&] { device.Connect("hv2200"); })).find("denied"), std::string::npos);
    EXPECT_FALSE(device.HasConnected());

    std::filesystem::remove(sim.bin_dir() / "openocd");
    EXPECT_NE(failure_text([&] { device.Connect("hv2200"); }).find("No such file"), std::string::npos);
    EXPECT_FALSE(device.HasConnected());
    EXPECT_FALSE(device.Disconnect());
}

TEST(OcdDevice, SlowServerIsWaitedFor) {
    // Well past the one second the device used to wait.
    OcdSim sim(Json{{"ocd_listen_delay_ms", 1500}});
    OcdDevice device(sim.program_dir(), sim.port());
    ASSERT_TRUE(device.Connect("hv2200"));
    EXPECT_TRUE(device.DoHalt());
    EXPECT_EQ(device.IoRead(0xff000010), 0xa5);
    EXPECT_TRUE(device.Disconnect());
}

// Every failed start leaves no server behind, running or unreaped, and the
// failure says what the server said.
TEST(OcdDevice, StartFailuresSayWhyAndLeaveNoServer) {
    struct Case {
        const char* what;
        Json patch;
        bool stock;
        bool foreign_on_port;  // another program's debugger server holds the device's port
        bool wrong_port;       // the server listens elsewhere than the device looks
        std::string failure;   // the failure text starts with this
    };
    const Case cases[] = {
        {"configuration file missing", nullptr, true, false, false, "embedded:startup.tcl:28: Error: Can't find "},
        {"port held by another debugger server", nullptr, false, true, false,
         "debugger port in use: Error: couldn't bind telnet to socket on port "},
        // Ours is still starting while the other one accepts: that one must
        // not be taken for ours.
        {"port held while ours is still starting", {{"ocd_listen_delay_ms", 1500}}, false, true, false,
         "debugger port in use: Error: couldn't bind telnet to socket on port "},
        {"port never opened", nullptr, false, false, true, "the debugger server did not open port "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OcdSim sim(c.patch);
        std::unique_ptr<ForeignServer> foreign;
        std::unique_ptr<RawTelnet> users_session;  // the user's own session with that server
        if (c.foreign_on_port) {
            foreign = ForeignServer::simulator(sim.port());
            users_session = std::make_unique<RawTelnet>(sim.port());
            users_session->receive();  // its greeting
        }
        OcdOptions options;
        options.port = c.wrong_port ? free_loopback_port() : sim.port();
        if (c.stock) options.config = sim.program_dir() / "missing.cfg";
        // Long enough for the slow server's start; only the case whose port
        // never opens waits it out.
        options.start_limit = c.wrong_port ? 1s : 5s;
        OcdDevice device(sim.program_dir(), options);

        std::string failure = failure_text([&] { device.Connect("hv2200"); });
        EXPECT_EQ(failure.substr(0, c.failure.size()), c.failure) << failure;
        EXPECT_FALSE(device.HasConnected());
        EXPECT_EQ(zombie_children(), std::vector<pid_t>{});
        EXPECT_FALSE(std::filesystem::exists(sim.program_dir() / "Temp" / "openocd.pid"));
        if (c.wrong_port) {
            EXPECT_FALSE(port_accepts(sim.port())) << "the started server still runs";
        }
        if (foreign) {
            EXPECT_TRUE(foreign->running());
            // Not even a knock on its door: each would print a log line there.
            EXPECT_EQ(users_session->receive(), "");
        }
        EXPECT_FALSE(device.Disconnect());
    }
}

TEST(OcdDevice, ConnectEndsOnlyTheServerThisProgramLeftBehind) {
    OcdSim sim;
    const std::filesystem::path record = sim.program_dir() / "Temp" / "openocd.pid";
    // Another OpenOCD of the user's, under another folder on a port of its own.
    auto users_own = ForeignServer::simulator(free_loopback_port());
    // The user's own session of our very executable, with a configuration of
    // the user's on another port.
    TempDir users_files;
    const std::filesystem::path users_config = users_files.path() / "mine.cfg";
    std::ofstream(users_config) << "telnet_port " << free_loopback_port() << "\n";
    ChildProcess same_path({sim.bin_dir() / "openocd", {"-f", users_config.string()}, Stream::Null, Stream::Null,
                            Stream::Null});
    {
        // Our own server from an earlier run, still holding the port.
        ChildProcess leftover({sim.bin_dir() / "openocd", {"-r", "hv2200"}, Stream::Null, Stream::Null, Stream::Null});
        ASSERT_TRUE(wait_for_port(sim.port()));
        ServerRecord(record).save(leftover.pid());

        OcdDevice device(sim.program_dir(), sim.port());
        ASSERT_TRUE(device.Connect("hv2200"));
        EXPECT_TRUE(device.DoHalt());
        EXPECT_EQ(device.IoRead(0xff000010), 0xa5);
        EXPECT_FALSE(leftover.running());
        EXPECT_TRUE(users_own->running());
        EXPECT_TRUE(same_path.running());
        EXPECT_TRUE(device.Disconnect());
    }
    {
        // The record names the user's process, as when the id of a server
        // that ended long ago passed on to it: same executable, another
        // command line. It stays.
        std::ofstream(record) << same_path.pid() << '\n'
                              << (sim.bin_dir() / "openocd").string() << '\0' << "-r" << '\0' << "hv2200" << '\0';
        OcdDevice device(sim.program_dir(), sim.port());
        ASSERT_TRUE(device.Connect("hv2200"));
        EXPECT_TRUE(same_path.running());
        EXPECT_TRUE(device.Disconnect());
    }
}

TEST(OcdDevice, ReadAndWriteFailuresCarryTheServersText) {
    struct Case {
        const char* what;
        Json patch;
        bool stock;
        std::string read_failure;
        std::string write_failure;  // empty: the write goes through
    };
    const Case cases[] = {
        {"reply well after the read window", {{"faults", {{"late_reply_ms", 800}}}}, false, "read fail", ""},
        {"reply without the address line", {{"faults", {{"no_address_line", true}}}}, false, "read fail: 000000a5",
         ""},
        {"target refuses memory access",
         {{"faults", {{"memory_error", "Target not halted"}}}}, true, "read fail: Target not halted",
         "write fail: Target not halted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OcdSim sim(c.patch);
        OcdDevice device(sim.program_dir(), c.stock ? stock_options(sim) : bundled_options(sim));
        ASSERT_TRUE(device.Connect("hv2200"));
        EXPECT_EQ(failure_text([&] { device.IoRead(0xff000010); }), c.read_failure);
        EXPECT_EQ(failure_text([&] { device.IoWrite(0xff000010, 1); }), c.write_failure);
        EXPECT_TRUE(device.HasConnected());
    }
}

TEST(OcdDevice, LateReplyIsDiscardedByTheNextExchange) {
    OcdSim sim(Json{{"faults", {{"late_reply_ms", 800}}}});
    OcdDevice device(sim.program_dir(), sim.port());
    ASSERT_TRUE(device.Connect("hv2200"));
    EXPECT_EQ(failure_text([&] { device.IoRead(0xff000010); }), "read fail");
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    // The first reply is waiting now; taking it would make this read succeed.
    EXPECT_EQ(failure_text([&] { device.IoRead(0xff000010); }), "read fail");
}

TEST(OcdDevice, ServerThatDiesMidSession) {
    OcdSim sim(Json{{"faults", {{"die_after_commands", 2}}}});
    OcdDevice device(sim.program_dir(), sim.port());
    ASSERT_TRUE(device.Connect("hv2200"));
    EXPECT_TRUE(device.DoHalt());
    EXPECT_EQ(device.IoRead(0xff000010), 0xa5);
    EXPECT_NE(failure_text([&] { device.IoRead(0xff000010); }), "");
    EXPECT_NE(failure_text([&] { device.IoRead(0xff000010); }), "");
    // A write into a link that has gone is no write done.
    EXPECT_NE(failure_text([&] { device.IoWrite(0xff000010, 1); }), "");
    try {
        device.Disconnect();
    } catch (const AdbFailure&) {
    }
    EXPECT_FALSE(device.HasConnected());
    EXPECT_EQ(zombie_children(), std::vector<pid_t>{});
}

// A server that hangs mid-session (the connection stays, nothing answers) is
// ended after the exchange's limit and a short grace; a late answer (above)
// keeps the link.
TEST(OcdDevice, ServerThatHangsMidSessionIsEnded) {
    struct Case {
        const char* name;
        bool write;
        const char* failure;
    };
    for (const Case& c : {Case{"read", false, "read fail: the debugger server stopped answering"},
                          Case{"write", true, "write fail: the debugger server stopped answering"}}) {
        SCOPED_TRACE(c.name);
        OcdSim sim(Json{{"faults", {{"silent_after_commands", 2}}}});
        OcdDevice device(sim.program_dir(), sim.port());
        ASSERT_TRUE(device.Connect("hv2200"));
        EXPECT_TRUE(device.DoHalt());
        EXPECT_EQ(device.IoRead(0xff000010), 0xa5);
        EXPECT_EQ(failure_text([&] { c.write ? device.IoWrite(0xff000010, 1) : device.IoRead(0xff000010); }),
                  c.failure);
        EXPECT_FALSE(device.HasConnected());
        EXPECT_EQ(device.IoRead(0xff000010), -1);
        EXPECT_EQ(zombie_children(), std::vector<pid_t>{});
    }
}

TEST(OcdDevice, SilentProgramOnThePortFailsConnect) {
    // Our "server" holds the port but never greets nor answers.
    OcdSim sim;
    std::filesystem::remove(sim.bin_dir() / "openocd");
    std::ofstream(sim.bin_dir() / "openocd")
        << "#!/bin/sh\nexec /usr/bin/python3 -c '\nimport socket\ns = socket.socket()\n"
        << "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\ns.bind((\"127.0.0.1\", " << sim.port()
        << "))\ns.listen(4)\nheld = []\nwhile True:\n    held.append(s.accept()[0])\n'\n";
    ::chmod((sim.bin_dir() / "openocd").c_str(), 0755);
    OcdOptions options = bundled_options(sim);
    options.start_limit = 2s;
    OcdDevice device(sim.program_dir(), options);
    EXPECT_EQ(failure_text([&] { device.Connect("hv2200"); }),
              "the program on port " + std::to_string(sim.port()) + " did not greet in time");
    EXPECT_FALSE(device.HasConnected());
    EXPECT_FALSE(port_accepts(sim.port())) << "our silent server still runs";
    EXPECT_EQ(zombie_children(), std::vector<pid_t>{});
}

TEST(OcdDevice, ServerThatIgnoresShutdownIsKilled) {
    OcdSim sim(Json{{"faults", {{"ignore_exit", true}}}});
    OcdDevice device(sim.program_dir(), sim.port());
    ASSERT_TRUE(device.Connect("hv2200"));
    EXPECT_EQ(failure_text([&] { device.Disconnect(); }), "unknown msg");
    EXPECT_FALSE(device.HasConnected());
    EXPECT_FALSE(port_accepts(sim.port()));
}

}  // namespace
}  // namespace lumaro
