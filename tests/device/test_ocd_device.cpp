// OcdDevice against the board simulator installed as bin/linux/openocd, as
// the bundled server (-r TARGET, `io`) and as a stock OpenOCD (-f FILE,
// `mdw` / `mww`). Each board listens on a free port of its own, so these
// tests never meet a server they did not start.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "device/ocd_device.h"
#include "device/process.h"
#include "device/process_info.h"
#include "device/server_record.h"
#include "device/text.h"
#include "support/boardsim_fixture.h"
#include "support/executable_file.h"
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
    const char* read_text;   // the lines the user is shown
    const char* write_text;
};
const Dialect kDialects[] = {
    {"bundled server", bundled_options, OcdDialect::Bundled, "io -l 4 0xfd5f8000", "io -4 0xfd5f8000 0xffff0001"},
    {"stock OpenOCD", stock_options, OcdDialect::Stock, "mdw 0xfd5f8000", "mww 0xfd5f8000 0xffff0001"},
};

TEST(OcdDevice, HaltReadWriteAndShutdown) {
    for (const auto& d : kDialects) {
        SCOPED_TRACE(d.name);
        OcdSim sim;
        OcdDevice device(sim.program_dir(), d.options(sim));
        EXPECT_EQ(device.GetType(), DEVICE_OPENOCD);
        EXPECT_EQ(device.dialect(), d.dialect);
        EXPECT_EQ(device.ReadCommandText(0xfd5f8000), d.read_text);
        EXPECT_EQ(device.WriteCommandText(0xfd5f8000, 0xffff0001), d.write_text);
        ASSERT_TRUE(device.Connect("HV2200"));
        EXPECT_TRUE(device.HasConnected());
        // A stock configuration names its own target; the bundled server takes ours.
        EXPECT_EQ(device.target(), d.dialect == OcdDialect::Stock ? "hv2200.a55" : "HV2200");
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
        // Refused at once: no time-out.
        {"not_examined", "halt failed: Target not examined yet"},
        {"no_target", "halt failed: invalid command name \"halt\""},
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
        bool never_opens;      // the server opens its port only after the device gave up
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
        {"port never opened", {{"ocd_listen_delay_ms", 3000}}, false, false, true,
         "the debugger server did not open port "},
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
        options.port = sim.port();
        if (c.stock) options.config = sim.program_dir() / "missing.cfg";
        // Long enough for the slow server's start; only the case whose port
        // never opens waits it out.
        options.start_limit = c.never_opens ? 1s : 5s;
        OcdDevice device(sim.program_dir(), options);

        std::string failure = failure_text([&] { device.Connect("hv2200"); });
        EXPECT_EQ(failure.substr(0, c.failure.size()), c.failure) << failure;
        EXPECT_FALSE(device.HasConnected());
        EXPECT_EQ(zombie_children(), std::vector<pid_t>{});
        EXPECT_FALSE(std::filesystem::exists(sim.program_dir() / "Temp" / "openocd.pid"));
        if (c.never_opens) {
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

// Whoever can write the note (another user, in a shared folder) could name
// any process of ours with its very command line: only a process that runs
// our debugger server's executable is ended. A note that is a link is no
// note at all.
TEST(OcdDevice, ANoteNamingAnotherProgramNeverEndsIt) {
    OcdSim sim;
    const std::filesystem::path record = sim.program_dir() / "Temp" / "openocd.pid";
    std::filesystem::create_directories(record.parent_path());
    ChildProcess victim({"/bin/sleep", {"600"}, Stream::Null, Stream::Null, Stream::Null});
    // The child may still be on its way into exec: its command line is the
    // sleep's only once it runs. No event says so, so /proc is asked until it does.
    std::optional<std::string> command_line;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(2))) {
        command_line = process_command_line(victim.pid());
        if (command_line && command_line->find("sleep") != std::string::npos) break;
    }
    ASSERT_TRUE(command_line && command_line->find("sleep") != std::string::npos);
    for (const std::string& owner : {std::string(), fmt::format(" {} 1", victim.pid())}) {
        SCOPED_TRACE(owner);
        std::ofstream(record, std::ios::binary | std::ios::trunc) << victim.pid() << owner << '\n' << *command_line;
        OcdDevice device(sim.program_dir(), sim.port());
        ASSERT_TRUE(device.Connect("hv2200"));
        EXPECT_TRUE(victim.running());
        EXPECT_TRUE(device.Disconnect());
    }

    // Our own leftover server, noted through a link: not ended through it.
    ChildProcess leftover({sim.bin_dir() / "openocd", {"-r", "hv2200"}, Stream::Null, Stream::Null, Stream::Null});
    ASSERT_TRUE(wait_for_port(sim.port()));
    const std::filesystem::path real = sim.program_dir() / "elsewhere.pid";
    ServerRecord(real).save(leftover.pid());
    std::filesystem::remove(record);
    std::filesystem::create_symlink(real, record);
    OcdDevice device(sim.program_dir(), sim.port());
    EXPECT_ANY_THROW(device.Connect("hv2200"));
    EXPECT_TRUE(leftover.running());
}

// Another session of this program that still runs keeps its server; a
// server whose owner has gone, or is this very process, is a leftover.
TEST(OcdDevice, RecordedServerIsEndedOnlyWhenItsOwnerHasGone) {
    enum class Owner { another_session, ended_session, id_reused, this_process, not_noted };
    struct Case {
        const char* what;
        Owner owner;
        bool refused;
    };
    const Case cases[] = {
        {"owner runs", Owner::another_session, true},
        {"owner has ended", Owner::ended_session, false},
        {"owner's id now names another process", Owner::id_reused, false},
        {"owner is this process", Owner::this_process, false},
        {"record written before owners were noted", Owner::not_noted, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OcdSim sim;
        const std::filesystem::path record = sim.program_dir() / "Temp" / "openocd.pid";
        ChildProcess server({sim.bin_dir() / "openocd", {"-r", "hv2200"}, Stream::Null, Stream::Null, Stream::Null});
        ASSERT_TRUE(wait_for_port(sim.port()));
        // Stands in for the other session of this program.
        ChildProcess session({"/bin/sleep", {"600"}, Stream::Null, Stream::Null, Stream::Null});
        const std::string command_line = process_command_line(server.pid()).value();
        std::filesystem::create_directories(record.parent_path());
        switch (c.owner) {
        case Owner::another_session: ServerRecord(record).save(server.pid(), session.pid()); break;
        case Owner::ended_session:
            ServerRecord(record).save(server.pid(), session.pid());
            session.kill();
            break;
        case Owner::id_reused:
            // Our own id, started at another time than we were.
            std::ofstream(record, std::ios::binary) << server.pid() << ' ' << ::getpid() << " 1\n" << command_line;
            break;
        case Owner::this_process: ServerRecord(record).save(server.pid()); break;
        case Owner::not_noted: std::ofstream(record, std::ios::binary) << server.pid() << '\n' << command_line; break;
        }

        OcdDevice device(sim.program_dir(), sim.port());
        if (c.refused) {
            EXPECT_EQ(failure_text([&] { device.Connect("hv2200"); }),
                      fmt::format("debugger port in use: another Lumaro session (process {}) is using the "
                                  "debugger server",
                                  session.pid()));
            EXPECT_FALSE(device.HasConnected());
            EXPECT_TRUE(server.running());
            EXPECT_TRUE(port_accepts(sim.port()));
            EXPECT_TRUE(std::filesystem::exists(record)) << "the other session's record is its own";
        } else {
            ASSERT_TRUE(device.Connect("hv2200"));
            EXPECT_FALSE(server.running());
            EXPECT_EQ(device.IoRead(0xff000010), 0xa5);
            EXPECT_TRUE(device.Disconnect());
        }
        EXPECT_EQ(zombie_children(), std::vector<pid_t>{});
    }
}

// Reads sent together come back each with its own register's value, in
// order, also when one address comes twice.
TEST(OcdDevice, ReadsSentTogetherComeBackInOrder) {
    std::vector<uint32_t> addresses;
    Json registers = Json::object();
    for (uint32_t i = 0; i < 40; ++i) {
        addresses.push_back(0x2000 + 4 * i);
        registers[fmt::format("0x{:08x}", 0x2000 + 4 * i)] = fmt::format("0x{:08x}", 0x1000 * i + i);
    }
    addresses.push_back(0x2000 + 4 * 7);
    for (const auto& d : kDialects) {
        SCOPED_TRACE(d.name);
        OcdSim sim(Json{{"registers", registers}});
        OcdDevice device(sim.program_dir(), d.options(sim));
        ASSERT_TRUE(device.Connect("hv2200"));
        std::vector<std::pair<size_t, uint32_t>> got;
        device.IoReadEach(addresses, [&](size_t index, uint32_t value) { got.emplace_back(index, value); });
        ASSERT_EQ(got.size(), addresses.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].first, i);
            EXPECT_EQ(got[i].second, (addresses[i] - 0x2000) / 4 * 0x1001) << "register " << i;
        }
        // The link is framed as before: the next exchanges get their own answers.
        EXPECT_TRUE(device.IoWrite(0x2000, 0x5a));
        EXPECT_EQ(device.IoRead(0x2000), 0x5a);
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
        {"reply well after the read window", {{"faults", {{"late_reply_ms", 800}}}}, false,
         "read fail: answered after N ms; deadline 400 ms", ""},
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
        EXPECT_EQ(with_time_named(failure_text([&] { device.IoRead(0xff000010); })), c.read_failure);
        EXPECT_EQ(failure_text([&] { device.IoWrite(0xff000010, 1); }), c.write_failure);
        EXPECT_TRUE(device.HasConnected());
    }
}

// A late answer is read to its prompt within the grace: the next read gets
// its own answer (late again here), and the link stays.
TEST(OcdDevice, LateReplyIsTakenAndTheLinkStays) {
    OcdSim sim(Json{{"faults", {{"late_reply_ms", 800}}}});
    OcdDevice device(sim.program_dir(), sim.port());
    ASSERT_TRUE(device.Connect("hv2200"));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(with_time_named(failure_text([&] { device.IoRead(0xff000010); })),
                  "read fail: answered after N ms; deadline 400 ms");
        EXPECT_TRUE(device.HasConnected());
    }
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
    write_executable(sim.bin_dir() / "openocd",
                     "#!/bin/sh\nexec /usr/bin/python3 -c '\nimport socket\ns = socket.socket()\n"
                     "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\ns.bind((\"127.0.0.1\", " +
                         std::to_string(sim.port()) +
                         "))\ns.listen(4)\nheld = []\nwhile True:\n    held.append(s.accept()[0])\n'\n");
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
