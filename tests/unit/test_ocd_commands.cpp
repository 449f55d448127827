// Reading what an OpenOCD server answers, from bytes the real 0.12 server
// sent (telnet options and NUL bytes already removed by the client), including
// its log lines wiped into a session and the stale Tcl error it repeats.
#include <gtest/gtest.h>

#include "device/ocd_commands.h"

namespace lumaro {
namespace {

// Passes server text to the parsing functions and compares what they find. For a command,
// ocd_answer_end tells where its answer ends in the received bytes, ocd_answer takes out the text
// that follows the echo, and further functions look in that text for a value, an error or a failed
// halt. The echo ties an answer to its command, and the prompt closes it. The remaining tests
// cover text that answers no read or halt: start-up output, configuration text and the target
// table.
TEST(OcdAnswers, ReadAnswers) {
    struct Case {
        const char* what;
        std::string received;
        std::string command;
        std::optional<uint64_t> value;
        // Set for Tcl errors and unknown commands only. A target that refuses a read leaves it
        // empty, and its message is found in detail instead.
        std::optional<std::string> error;
        // The line to show the user if the read counts as failed. It is filled for a good answer
        // too, and it must pass over a stale "Error: " that has no message after it.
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
        // Without the echo the answer is empty. This is what keeps a late answer for the same
        // address from being taken as the value of the new read.
        std::string_view answer = ocd_answer(c.received, c.command);
        EXPECT_EQ(ocd_error_line(answer), c.error);
        EXPECT_EQ(ocd_failure_detail(answer), c.detail);
        // The address is taken from the command itself, so the table need not repeat it. stoul
        // with base 16 accepts the "0x" prefix.
        const uint32_t address = static_cast<uint32_t>(std::stoul(c.command.substr(c.command.find("0x")), nullptr, 16));
        EXPECT_EQ(ocd_read_value(OcdDialect::Stock, answer, address, 4), c.value);
    }
}

// Three reads sent in one write, as the real server answered them: each echo
// follows the previous prompt. Cut anywhere, each answer ends only once its
// own prompt is in, and taking them in turn gives each its own text.
TEST(OcdAnswers, AnswersToReadsSentTogether) {
    const std::string first = "mdw 0x00001000\r\n0x00001000: 00000011 \r\n\r> ";
    const std::string second =
        "mdw 0x00001008\r\nt.cfg:15: Error: no register at 0x00001008\r\nin procedure 'mdw' \r\n"
        "at file \"t.cfg\", line 15\r\n\r> ";
    const std::string third = "mdw 0x00001004\r\n0x00001004: 00000022 \r\n\r> ";
    const std::string stream = first + second + third;
    const std::string commands[] = {"mdw 0x00001000", "mdw 0x00001008", "mdw 0x00001004"};
    // Ends are counted from the start of the whole stream, so they add up from one answer to the
    // next.
    const size_t ends[] = {first.size(), first.size() + second.size(), stream.size()};

    // Tries each possible split of the stream, from nothing received to everything, as the network
    // may deliver it in pieces of any size.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        std::string received = stream.substr(0, cut);
        for (size_t i = 0; i < 3; ++i) {
            std::optional<size_t> end = ocd_answer_end(received, commands[i]);
            // Earlier answers have been erased from received by now, so the previous end is
            // subtracted to get the length of this answer alone.
            const size_t own_end = ends[i] - (i == 0 ? 0 : ends[i - 1]);
            if (cut < ends[i]) {
                EXPECT_EQ(end, std::nullopt) << "cut at " << cut << ", answer " << i;
                // Answers arrive in order, so once this one is incomplete the later ones cannot be
                // complete either.
                break;
            }
            ASSERT_EQ(end, own_end) << "cut at " << cut << ", answer " << i;
            // Brings the next command's echo to the front, where the next search begins.
            received.erase(0, *end);
        }
    }

    std::string received = stream;
    std::vector<std::string> answers;
    for (const std::string& command : commands) {
        // Dereferenced without a check because the whole stream is present, so each of the three
        // answers has its end.
        size_t end = *ocd_answer_end(received, command);
        // Copied into a string, because the view would be left pointing at changed text after the
        // erase below.
        answers.emplace_back(ocd_answer(std::string_view(received).substr(0, end), command));
        received.erase(0, end);
    }
    // Nothing left over means that the three ends cover the stream without a gap.
    EXPECT_EQ(received, "");
    EXPECT_EQ(ocd_read_value(OcdDialect::Stock, answers[0], 0x1000, 4), 0x11u);
    EXPECT_EQ(ocd_error_line(answers[1]), "t.cfg:15: Error: no register at 0x00001008");
    // The failed read in the middle must not shift the answers: the third command still gets its
    // own 0x22.
    EXPECT_EQ(ocd_read_value(OcdDialect::Stock, answers[2], 0x1004, 4), 0x22u);
}

// Success is either silence or a report that the target halted. Other text is returned as the
// failure, and a time-out can be told apart from the rest.
TEST(OcdAnswers, HaltAnswers) {
    struct Case {
        const char* what;
        std::string received;
        std::optional<std::string> failure;
        bool timed_out = false;
    };
    const Case cases[] = {
        {"testee halts silently", "halt\r\n\r> ", {}},
        {"AArch64 halts",
         "halt\r\nhv2200.a55 halted in AArch64 state due to debug-request, current mode: EL1H\r\n"
         "cpsr: 0x600003c5 pc: 0xffffffc010085a28\r\nMMU: enabled, D-Cache: enabled, I-Cache: enabled\r\n\r> ",
         {}},
        {"the target does not obey", "halt\r\ntimed out while waiting for target halted\r\n\r\n\r> ",
         "timed out while waiting for target halted", true},
        {"no target", "halt\r\ninvalid command name \"halt\"\r\n\r> ", "invalid command name \"halt\""},
        {"never examined", "halt\r\nTarget not examined yet\r\n\r\n\r> ", "Target not examined yet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(ocd_answer_complete(c.received, "halt"));
        std::optional<std::string> failure = ocd_halt_failure(ocd_answer(c.received, "halt"));
        EXPECT_EQ(failure, c.failure);
        // The time-out question is asked of the failure text, so it has no meaning for a halt that
        // worked.
        if (failure) {
            EXPECT_EQ(ocd_halt_timed_out(*failure), c.timed_out);
        }
    }
}

// The number counts only when the words naming telnet follow it. "port 44" may be the first half
// of 4445 and is not accepted, but a line complete except for its newline is. 99999 exceeds 65535
// and must give nothing, since cutting it to 16 bits would yield 34463.
TEST(OcdAnswers, TelnetPortFromTheServersErrorOutput) {
    const std::string start =
        "Open On-Chip Debugger 0.12.0\nLicensed under GNU GPL v2\nInfo : only one transport option; autoselect "
        "'jtag'\nInfo : clock speed 1000 kHz\n";
    struct Case {
        const char* what;
        std::string error_output;
        std::optional<uint16_t> port;
    };
    const Case cases[] = {
        {"still starting", start, {}},
        {"telnet named", start + "Info : Listening on port 4445 for telnet connections\n", 4445},
        {"gdb and tcl ports are not ours",
         start + "Info : Listening on port 6666 for tcl connections\nInfo : Listening on port 3333 for gdb "
                 "connections\n",
         {}},
        {"among the other ports",
         start + "Info : Listening on port 6666 for tcl connections\nInfo : Listening on port 50123 for telnet "
                 "connections\nInfo : Listening on port 3333 for gdb connections\n",
         50123},
        {"the line not ended yet", start + "Info : Listening on port 4445 for telnet connections", 4445},
        {"half a line so far", start + "Info : Listening on port 44", {}},
        {"no number", start + "Info : Listening on port  for telnet connections\n", {}},
        {"out of range", start + "Info : Listening on port 99999 for telnet connections\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ocd_telnet_port(c.error_output), c.port);
    }
}

// When several errors are printed, the last one is the reason: the failed bind wins over the
// earlier IR capture error. The "in procedure" and "at file" lines after an error are passed over,
// and a line without "Error:" can still be the reason, as the invalid option shows.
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

TEST(OcdAnswers, ConfigurationPortAndCurrentTarget) {
    EXPECT_EQ(ocd_config_telnet_port("adapter driver dummy\ntelnet_port 5555\n"), 5555);
    // The last setting wins, and a comment after the number is ignored.
    EXPECT_EQ(ocd_config_telnet_port("telnet_port 4445 # ours\ntelnet_port 4446\n"), 4446);
    EXPECT_EQ(ocd_config_telnet_port("# telnet_port 4445\ngdb_port 3333\n"), std::nullopt);
    // A word in place of a number gives no port, the same result as having no telnet_port line.
    EXPECT_EQ(ocd_config_telnet_port("telnet_port disabled\n"), std::nullopt);

    const std::string targets =
        "    TargetName         Type       Endian TapName            State       \r\n"
        "--  ------------------ ---------- ------ ------------------ ------------\r\n"
        " 0  auto0.cpu          testee     little auto0.tap          halted\r\n"
        " 1* hv2200.a55         aarch64    little hv2200.dap         halted\r\n";
    // The star after the index marks the current target, so the second row is chosen although both
    // are halted.
    EXPECT_EQ(ocd_current_target(targets), "hv2200.a55");
    // An error message instead of the table gives no target.
    EXPECT_EQ(ocd_current_target("invalid command name \"targets\"\r\n"), std::nullopt);
}

}  // namespace
}  // namespace lumaro
