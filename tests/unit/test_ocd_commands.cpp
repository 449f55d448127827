// Reading what an OpenOCD server answers, from bytes the real 0.12 server
// sent (telnet options and NUL bytes already removed by the client), including
// its log lines wiped into a session and the stale Tcl error it repeats.
#include <gtest/gtest.h>

#include "device/ocd_commands.h"

namespace lumaro {
namespace {

TEST(OcdAnswers, ReadAnswers) {
    struct Case {
        const char* what;
        std::string received;
        std::string command;
        std::optional<uint64_t> value;
        std::optional<std::string> error;
        std::string detail;
    };
    const Case cases[] = {
        {"a word", "mdw 0xf41a0000\r\n0xf41a0000: 00001234 \r\n\r> ", "mdw 0xf41a0000", 0x1234, {}, "0xf41a0000: 00001234"},
        {"after a log line at the prompt",
         "\b\b  \b\bdropped 'telnet' connection\r\n> mdw 0xff000010\r\n0xff000010: 000000a5 \r\n\r> ",
         "mdw 0xff000010", 0xa5, {}, "0xff000010: 000000a5"},
        {"the target refuses", "mdw 0x00001000\r\nTarget auto0.cpu doesn't support read_memory\r\n\r\n\r> ",
         "mdw 0x00001000", {}, {}, "Target auto0.cpu doesn't support read_memory"},
        // After one failed Tcl procedure the server repeats its location with
        // an empty message on every later failure.
        {"the target refuses after a Tcl error",
         "mdw 0x00000010\r\nTarget auto0.cpu doesn't support read_memory\r\nq.cfg:24: Error: \r\n"
         "in procedure 'io' \r\nat file \"q.cfg\", line 24\r\n\r> ",
         "mdw 0x00000010", {}, {}, "Target auto0.cpu doesn't support read_memory"},
        {"a Tcl error", "mdw 0x00000010\r\nInvalid command argument\r\nq.cfg:24: Error: address out of range\r\n\r> ",
         "mdw 0x00000010", {}, "q.cfg:24: Error: address out of range", "q.cfg:24: Error: address out of range"},
        {"no such command", "io -l 4 0xff000010\r\ninvalid command name \"io\"\r\n\r> ", "io -l 4 0xff000010", {},
         "invalid command name \"io\"", "invalid command name \"io\""},
        {"only the echo so far", "mdw 0xff000010\r\n", "mdw 0xff000010", {}, {}, ""},
        // The late answer to the same read before: it must not pass for this one's.
        {"an earlier read's late answer before the echo", "0xff000010: 000000a5 \r\n\r> ", "mdw 0xff000010", {},
         {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string_view answer = ocd_answer(c.received, c.command);
        EXPECT_EQ(ocd_error_line(answer), c.error);
        EXPECT_EQ(ocd_failure_detail(answer), c.detail);
        const uint32_t address = static_cast<uint32_t>(std::stoul(c.command.substr(c.command.find("0x")), nullptr, 16));
        EXPECT_EQ(ocd_read_value(OcdDialect::Stock, answer, address, 4), c.value);
    }
}

TEST(OcdAnswers, HaltAnswers) {
    struct Case {
        const char* what;
        std::string received;
        std::optional<std::string> failure;
    };
    const Case cases[] = {
        {"testee halts silently", "halt\r\n\r> ", {}},
        {"AArch64 halts",
         "halt\r\nhv2200.a55 halted in AArch64 state due to debug-request, current mode: EL1H\r\n"
         "cpsr: 0x600003c5 pc: 0xffffffc010085a28\r\nMMU: enabled, D-Cache: enabled, I-Cache: enabled\r\n\r> ",
         {}},
        {"the target does not obey", "halt\r\ntimed out while waiting for target halted\r\n\r\n\r> ",
         "timed out while waiting for target halted"},
        {"no target", "halt\r\ninvalid command name \"halt\"\r\n\r> ", "invalid command name \"halt\""},
        {"never examined", "halt\r\nTarget not examined yet\r\n\r\n\r> ", "Target not examined yet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(ocd_answer_complete(c.received, "halt"));
        EXPECT_EQ(ocd_halt_failure(ocd_answer(c.received, "halt")), c.failure);
    }
}

TEST(OcdAnswers, WhyTheServerEnded) {
    const std::string banner =
        "Open On-Chip Debugger 0.12.0\nLicensed under GNU GPL v2\nFor bug reports, read\n"
        "\thttp://openocd.org/doc/doxygen/bugs.html\n";
    struct Case {
        std::string error_output;
        std::string reason;
    };
    const Case cases[] = {
        {banner + "/opt/lumaro/bin/linux/openocd: invalid option -- 'r'\n",
         "/opt/lumaro/bin/linux/openocd: invalid option -- 'r'"},
        {banner + "embedded:startup.tcl:28: Error: Can't find board.cfg\nin procedure 'script' \n"
                  "at file \"embedded:startup.tcl\", line 28\n",
         "embedded:startup.tcl:28: Error: Can't find board.cfg"},
        {banner + "Error: auto0.tap: IR capture error; saw 0x0f not 0x01\nWarn : Bypassing JTAG setup events due to errors\n"
                  "Info : tcl server disabled\n"
                  "Error: couldn't bind telnet to socket on port 4444: Address already in use\n",
         "Error: couldn't bind telnet to socket on port 4444: Address already in use"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ocd_exit_reason(c.error_output), c.reason);
}

}  // namespace
}  // namespace lumaro
