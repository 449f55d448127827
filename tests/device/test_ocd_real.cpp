// OcdDevice against Debian's real OpenOCD 0.12, run without hardware (the
// dummy adapter and a `testee` target), and the simulator held to the real
// server's bytes. Tcl procedures in the configuration stand in for the
// bundled server's `io` and for memory that the testee target lacks.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "device/host.h"
#include "device/board_identity.h"
#include "device/board_writer.h"
#include "device/ocd_device.h"
#include "device/process.h"
#include "support/boardsim_fixture.h"
#include "support/ocd_fixture.h"

namespace lumaro {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

#define REQUIRE_REAL_OPENOCD()                                                   \
    const std::optional<fs::path> openocd = real_openocd();                      \
    if (!openocd) GTEST_SKIP() << "Debian's openocd is not installed (scripts/install-deps.sh)"

OcdOptions stock(uint16_t port, const fs::path& config) {
    OcdOptions options;
    options.port = port;
    options.config = config;
    return options;
}

std::string with_port_named(std::string text, uint16_t port) {
    const std::string number = std::to_string(port);
    for (size_t at; (at = text.find(number)) != std::string::npos;) text.replace(at, number.size(), "PORT");
    return text;
}

TEST(RealOpenOcd, SimulatorAnswersByteForByteAsTheRealServer) {
    REQUIRE_REAL_OPENOCD();
    const uint16_t real_port = free_loopback_port();
    TempDir dir;
    std::ofstream(dir.path() / "real.cfg") << no_hardware_config(real_port);
    ChildProcess real({*openocd, {"-f", (dir.path() / "real.cfg").string()}, Stream::Null, Stream::Null, Stream::Null});
    OcdSim sim;
    ChildProcess simulated({sim.bin_dir() / "openocd", {"-f", sim.write_config().string()}, Stream::Null,
                            Stream::Null, Stream::Null});
    RawTelnet to_real(real_port), to_sim(sim.port());
    ASSERT_TRUE(to_real.connected());
    ASSERT_TRUE(to_sim.connected());

    // Option requests, greeting and prompt.
    const std::string greeting = to_real.receive();
    EXPECT_EQ(greeting, "\xff\xfb\x03\xff\xfb\x01\xff\xfd\x03\xff\xfe\x01Open On-Chip Debugger\r\n\r> ");
    EXPECT_EQ(to_sim.receive(), greeting);

    struct Exchange {
        const char* what;
        std::vector<std::string> pieces;  // sent one after another
        bool visitor = false;             // another session comes and goes after the first piece
    };
    const Exchange exchanges[] = {
        {"version", {"version\n"}},
        {"a stock server has no io", {"io -l 4 0xff000010\n"}},
        {"unknown command", {"nosuch 1 2\n"}},
        {"line end split over two writes", {"nosuch\r", "\n"}},
        {"empty line", {"\n"}},
        {"several lines in one write", {"version\nnosuch\n\nversion\n"}},
        {"another session at the prompt", {""}, true},
        {"another session while a line is half typed", {"nosuch", "\n"}, true},
        {"shutdown", {"shutdown\n"}},
    };
    for (const auto& e : exchanges) {
        SCOPED_TRACE(e.what);
        for (size_t i = 0; i < e.pieces.size(); ++i) {
            to_real.send(e.pieces[i]);
            to_sim.send(e.pieces[i]);
            std::this_thread::sleep_for(100ms);
            if (i == 0 && e.visitor) {
                // It leaves without reading its greeting: a reset, not a close.
                RawTelnet real_visitor(real_port), sim_visitor(sim.port());
                std::this_thread::sleep_for(100ms);
            }
            std::this_thread::sleep_for(100ms);
        }
        // Log lines name each server's own port.
        const std::string answer = with_port_named(to_real.receive(), real_port);
        EXPECT_EQ(with_port_named(to_sim.receive(), sim.port()), answer);
        if (std::string_view(e.what) == "version") {
            EXPECT_EQ(answer, std::string("version\r\n\0", 10) + "Open On-Chip Debugger 0.12.0\r\n\r> ");
        }
    }
    EXPECT_TRUE(real.wait_for(2s));
    EXPECT_TRUE(simulated.wait_for(2s));
}

TEST(RealOpenOcd, StockServerHaltsAndRefusedMemoryAccessIsAFailure) {
    REQUIRE_REAL_OPENOCD();
    const uint16_t port = free_loopback_port();
    RealOcd dir(*openocd, "");
    fs::path config = dir.write_file("testee.cfg", no_hardware_config(port));
    OcdDevice device(dir.program_dir(), stock(port, config));
    ASSERT_TRUE(device.Connect("hv2200"));
    EXPECT_TRUE(device.DoHalt());
    EXPECT_EQ(failure_text([&] { device.IoRead(0xff000010); }),
              "read fail: Target auto0.cpu doesn't support read_memory");
    EXPECT_EQ(failure_text([&] { device.IoWrite(0xff000010, 1); }),
              "write fail: Target auto0.cpu doesn't support write_memory");
    EXPECT_TRUE(device.HasConnected());
    EXPECT_TRUE(device.Disconnect());
    EXPECT_FALSE(port_accepts(port));
    EXPECT_EQ(zombie_children(), std::vector<pid_t>{});
}

// On real silicon another chip's identity register is likely unmapped: the
// server answers the read with an error, and that cannot tell, which stops
// writes as a mismatch does. The journal names the configuration's own target.
TEST(RealOpenOcd, IdentityRegisterThatAnswersWithAnErrorCannotTell) {
    REQUIRE_REAL_OPENOCD();
    const uint16_t port = free_loopback_port();
    RealOcd dir(*openocd, "");
    fs::path config = dir.write_file("testee.cfg", no_hardware_config(port));
    OcdDevice device(dir.program_dir(), stock(port, config));
    ASSERT_TRUE(device.Connect("hv1100"));
    EXPECT_TRUE(device.DoHalt());
    EXPECT_EQ(journal_board_name(device), "openocd " + config.string() + ", target auto0.cpu");
    ChipIdentity identity;
    identity.chip_id = ChipIdRegister{0x20100ff0, 0xffff, 0x1100};
    const IdentityCheck check = check_board_identity(device, "HV1100", identity);
    EXPECT_EQ(check.verdict, IdentityVerdict::unknown);
    EXPECT_EQ(check.text, "The board's identity cannot be told: its identity register 0x20100ff0 could not be read (read "
                          "fail: Target auto0.cpu doesn't support read_memory)");
    EXPECT_TRUE(device.Disconnect());
}

TEST(RealOpenOcd, StockServerReadsWithMdwAndWritesWithMww) {
    REQUIRE_REAL_OPENOCD();
    const uint16_t port = free_loopback_port();
    RealOcd dir(*openocd, "");
    fs::path config = dir.write_file("board.cfg", no_hardware_config(port, tcl_memory_commands(ocd_test_registers())));
    OcdDevice device(dir.program_dir(), stock(port, "board.cfg"));
    ASSERT_TRUE(device.Connect("hv2200"));
    EXPECT_TRUE(device.DoHalt());
    EXPECT_EQ(device.IoRead(0xfd5f8000), 0x12345678);
    EXPECT_TRUE(device.IoWrite(0xff000010, 0x5a));
    EXPECT_EQ(device.IoRead(0xff000010), 0x5a);
    EXPECT_TRUE(device.IoWrite(0x1000, 0xaabbccdd11223344ull, 8));
    EXPECT_EQ(device.IoRead(0x1004), 0xaabbccdd);
    EXPECT_EQ(device.IoRead(0x1000), 0x11223344);
    EXPECT_TRUE(device.Disconnect());
}

TEST(RealOpenOcd, BundledServerThroughAWrapperAndItsLeftoverIsEnded) {
    REQUIRE_REAL_OPENOCD();
    const uint16_t port = free_loopback_port();
    RealOcd dir(*openocd, no_hardware_config(port, tcl_io_command(ocd_test_registers())));
    OcdDevice first(dir.program_dir(), port);
    ASSERT_TRUE(first.Connect("HV2200"));
    EXPECT_TRUE(first.DoHalt());
    EXPECT_EQ(first.IoRead(0xfd5f8000), 0x12345678);
    EXPECT_TRUE(first.IoWrite(0xff000010, 0x5a));
    EXPECT_EQ(first.IoRead(0xff000010), 0x5a);

    // As if the program had ended without a word: the next Connect finds the
    // server the wrapper handed over to, and ends it to take the port.
    OcdDevice second(dir.program_dir(), port);
    ASSERT_TRUE(second.Connect("HV2200"));
    EXPECT_TRUE(second.DoHalt());
    EXPECT_EQ(second.IoRead(0xff000010), 0xa5);
    EXPECT_NE(failure_text([&] { first.IoRead(0xff000010); }), "");
    EXPECT_TRUE(second.Disconnect());
}

TEST(RealOpenOcd, HaltWithoutTargetFails) {
    REQUIRE_REAL_OPENOCD();
    const uint16_t port = free_loopback_port();
    RealOcd dir(*openocd, "");
    fs::path config = dir.write_file("no_target.cfg", no_hardware_config(port, {}, false));
    OcdDevice device(dir.program_dir(), stock(port, config));
    ASSERT_TRUE(device.Connect("hv2200"));
    EXPECT_EQ(failure_text([&] { device.DoHalt(); }), "halt failed: invalid command name \"halt\"");
    EXPECT_TRUE(device.Disconnect());
}

// Registers 0x2000 + 4 * i, i < 40, hold 0x1001 * i, except one that is
// missing; reading it fails at once with a Tcl error.
constexpr uint32_t kMissing = 0x2000 + 4 * 17;

std::map<uint32_t, uint32_t> forty_registers() {
    std::map<uint32_t, uint32_t> registers;
    for (uint32_t i = 0; i < 40; ++i)
        if (0x2000 + 4 * i != kMissing) registers[0x2000 + 4 * i] = 0x1001 * i;
    return registers;
}

std::string strict_mdw() {
    return R"(
proc mdw {address} {
    global regs
    set key [format 0x%08x $address]
    if {![info exists regs($key)]} { error "no register at $key" }
    return [format "%s: %08x " $key $regs($key)]
}
)";
}

std::string strict_io() {
    return R"(
proc io {args} {
    global regs
    if {[lindex $args 0] eq "-l"} {
        set key [format 0x%08x [lindex $args 2]]
        if {![info exists regs($key)]} { error "no register at $key" }
        return [format "%s: %08x" $key $regs($key)]
    }
    set regs([format 0x%08x [lindex $args 1]]) [expr {[lindex $args 2] & 0xffffffff}]
    return
}
)";
}

// Reads sent together fail at the register that fails, after every earlier
// one was handed out; the answers still owed then do not pass for the
// answers of later exchanges.
TEST(RealOpenOcd, ReadsSentTogetherFailAtTheFailingRegister) {
    REQUIRE_REAL_OPENOCD();
    std::vector<uint32_t> addresses;
    for (uint32_t i = 0; i < 40; ++i) addresses.push_back(0x2000 + 4 * i);
    for (bool bundled : {false, true}) {
        SCOPED_TRACE(bundled ? "bundled server" : "stock OpenOCD");
        const uint16_t port = free_loopback_port();
        const std::string registers = tcl_memory_commands(forty_registers());
        RealOcd dir(*openocd, bundled ? no_hardware_config(port, tcl_io_command(forty_registers()) + strict_io()) : "");
        dir.write_file("board.cfg", no_hardware_config(port, registers + strict_mdw()));
        OcdDevice device(dir.program_dir(), bundled ? OcdOptions{port, {}, host::kOcdStartLimit} : stock(port, "board.cfg"));
        ASSERT_TRUE(device.Connect("hv2200"));

        std::vector<uint32_t> got;
        const std::string failure = failure_text([&] {
            device.IoReadEach(addresses, [&](size_t index, uint32_t value) {
                EXPECT_EQ(index, got.size());
                got.push_back(value);
            });
        });
        EXPECT_TRUE(failure.starts_with("read fail: ")) << failure;
        EXPECT_TRUE(failure.ends_with(fmt::format("Error: no register at 0x{:08x}", kMissing))) << failure;
        ASSERT_EQ(got.size(), 17u);
        for (uint32_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], 0x1001 * i);

        EXPECT_TRUE(device.HasConnected());
        EXPECT_TRUE(device.IoWrite(0x2000 + 4 * 30, 0x5a));
        EXPECT_EQ(device.IoRead(0x2000 + 4 * 30), 0x5a);
        EXPECT_EQ(device.IoRead(0x2000 + 4 * 20), 0x1001 * 20);
        EXPECT_TRUE(device.Disconnect());
    }
}

// A write's whole answer counts: an error after a pause, or a clean answer
// past the write's deadline, is no write done.
TEST(RealOpenOcd, LateWriteAnswersAreFailures) {
    REQUIRE_REAL_OPENOCD();
    struct Case {
        const char* what;
        const char* mww_body;  // Tcl
        std::string starts;    // the failure text starts ...
        std::string ends;      // ... and ends with these
    };
    const Case cases[] = {
        {"an error after 1.5 s", "after 1500; error \"Failed to write memory\"", "write fail: ",
         "Error: Failed to write memory"},
        {"a clean answer past the deadline", "after 5300; return", "write fail: answered after N ms;",
         "; deadline 5000 ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const uint16_t port = free_loopback_port();
        RealOcd dir(*openocd, "");
        dir.write_file("board.cfg", no_hardware_config(port, tcl_memory_commands(ocd_test_registers()) +
                                                                 fmt::format("proc mww {{address value}} {{ {} }}\n",
                                                                             c.mww_body)));
        OcdDevice device(dir.program_dir(), stock(port, "board.cfg"));
        ASSERT_TRUE(device.Connect("hv2200"));
        const std::string failure = with_time_named(failure_text([&] { device.IoWrite(0xff000010, 1); }));
        EXPECT_TRUE(failure.starts_with(c.starts)) << failure;
        EXPECT_TRUE(failure.ends_with(c.ends)) << failure;
        // The answer was read to its end: the link stays framed.
        EXPECT_TRUE(device.HasConnected());
        EXPECT_EQ(device.IoRead(0xff000010), 0xa5);
        EXPECT_TRUE(device.Disconnect());
    }
}

// A configuration may move the telnet port; the server names it on its error
// output, and that is where the device connects, not the port it was given.
TEST(RealOpenOcd, TelnetPortComesFromTheServersOwnLine) {
    struct Case {
        const char* server;
        bool real;
    };
    for (const Case& c : {Case{"simulator", false}, Case{"Debian's openocd", true}}) {
        SCOPED_TRACE(c.server);
        if (c.real && !real_openocd()) continue;
        OcdSim sim;
        std::optional<RealOcd> real_dir;
        const uint16_t configured = c.real ? free_loopback_port() : sim.port();
        if (c.real) {
            real_dir.emplace(*real_openocd(), "");
            real_dir->write_file("board.cfg", no_hardware_config(configured, tcl_memory_commands(ocd_test_registers())));
        } else {
            sim.write_config("board.cfg");
        }
        uint16_t given = free_loopback_port();
        while (given == configured) given = free_loopback_port();
        OcdDevice device(c.real ? real_dir->program_dir() : sim.program_dir(), stock(given, "board.cfg"));
        ASSERT_TRUE(device.Connect("hv2200"));
        EXPECT_EQ(device.telnet_port(), configured);
        EXPECT_EQ(device.IoRead(0xff000010), 0xa5);
        EXPECT_TRUE(device.Disconnect());
        EXPECT_FALSE(port_accepts(configured));
    }
}

TEST(RealOpenOcd, StartFailuresCarryTheServersOwnLine) {
    REQUIRE_REAL_OPENOCD();
    struct Case {
        const char* what;
        bool bundled_command_line;  // "-r TARGET" given to the real server
        bool config_missing;
        bool port_taken;  // another OpenOCD of the user's holds the port
        std::string failure;
    };
    const uint16_t port = free_loopback_port();
    const Case cases[] = {
        // The line starts with the program's path as it was started.
        {"stock OpenOCD given -r", true, false, false, "bin/linux/openocd: invalid option -- 'r'"},
        {"configuration missing", false, true, false, "embedded:startup.tcl:28: Error: Can't find "},
        {"port taken", false, false, true,
         fmt::format("debugger port in use: Error: couldn't bind telnet to socket on port {}: Address already in use",
                     port)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        fs::create_directories(dir.path() / "bin" / "linux");
        fs::create_symlink(*openocd, dir.path() / "bin" / "linux" / "openocd");
        std::ofstream(dir.path() / "board.cfg") << no_hardware_config(port);
        std::unique_ptr<ForeignServer> users_own;
        if (c.port_taken) users_own = ForeignServer::real(*openocd, port);

        OcdOptions options = stock(port, c.config_missing ? "missing.cfg" : "board.cfg");
        if (c.bundled_command_line) options.config.clear();
        OcdDevice device(dir.path(), options);
        std::string failure = failure_text([&] { device.Connect("hv2200"); });
        EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
        EXPECT_FALSE(device.HasConnected());
        EXPECT_EQ(zombie_children(), std::vector<pid_t>{});
        if (users_own) {
            EXPECT_TRUE(users_own->running());
        }
    }
}

}  // namespace
}  // namespace lumaro
