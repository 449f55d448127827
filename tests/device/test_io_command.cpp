// The `io` command lines and how a read's reply is taken apart.
#include <gtest/gtest.h>

#include <stdexcept>

#include "device/adb_exceptions.h"
#include "device/io_command.h"
#include "device/shell_frame.h"

namespace lumaro {
namespace {

using namespace std::string_literals;

TEST(IoCommand, Lines) {
    EXPECT_EQ(io_read_command(0xfd5f8000, 4), "io -l 4 0xfd5f8000");
    EXPECT_EQ(io_read_command(0x10, 4), "io -l 4 0x10");
    EXPECT_EQ(io_write_command(0xFD5F8000, 0x10001), "io -4 0xfd5f8000 0x10001");
    EXPECT_EQ(io_write_command(0x10, 0), "io -4 0x10 0x0");
    EXPECT_EQ(io_address_key(0x10), "00000010:");
    EXPECT_EQ(io_write_commands(0x10, 0x1122334455667788ull, 8),
              (std::vector<std::string>{"io -4 0x10 0x55667788", "io -4 0x14 0x11223344"}));
    EXPECT_EQ(io_write_commands(0x10, 0x1122334455667788ull, 4), (std::vector<std::string>{"io -4 0x10 0x55667788"}));
}

TEST(IoCommand, ReplyDigits) {
    struct Case {
        const char* reply;
        uint32_t address;
        std::optional<std::string> digits;
    };
    const Case cases[] = {
        {"ff000010:  a5 00 00 00\n", 0xff000010, "a5000000"},
        {"0xff000010: 12345678\r\n\r> ", 0xff000010, "12345678"},
        // Earlier output and the echo of the command come first.
        {"fd5f8000:  00000001\nio -l 4 0x10\r\n00000010:  01 00 00 00\r\n# ", 0x10, "01000000"},
        {"00000010: 12 34: trailer\n", 0x10, "1234"},
        // An old board's prompt on the reply's line: the row starts at its key.
        {"hv2200_evb:/ # f41a0100:  08 00 0c 00\r\n", 0xf41a0100, "08000c00"},
        {"1|hv2200_evb:/ # 00000010:  01 00 00 00", 0x10, "01000000"},
        {"10:  01 00 00 00\n", 0x10, std::nullopt},
        {"", 0x10, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(io_reply_digits(c.reply, c.address), c.digits);
    }
}

TEST(ShellFrame, EachReplyEndsAtItsOwnMarker) {
    ShellFrames frames;
    EXPECT_EQ(frames.frame("io -l 4 0x10"), "io -l 4 0x10 2>&1; echo lumaro_end_1 $?");
    EXPECT_EQ(frames.token(), "lumaro_end_1");
    for (int i = 2; i <= 12; ++i) frames.frame("x");
    EXPECT_EQ(frames.token(), "lumaro_end_12");

    struct Case {
        const char* what;
        std::string received;
        const char* token;
        std::optional<std::string> body;  // none: the reply has not ended yet
        int status;
        std::string left;  // what stays for the next reply
    };
    const Case cases[] = {
        {"raw shell", "00000010:  01 00 00 00\nlumaro_end_1 0\n", "lumaro_end_1", "00000010:  01 00 00 00\n", 0, ""},
        {"status and the next reply", "usage\nlumaro_end_1 127\nrest", "lumaro_end_1", "usage\n", 127, "rest"},
        // An old board echoes our line, in which "$?" follows the token.
        {"terminal echo", "# io 2>&1; echo lumaro_end_1 $?\r\nout\r\nlumaro_end_1 1\r\n1|# ", "lumaro_end_1",
         "# io 2>&1; echo lumaro_end_1 $?\r\nout\r\n", 1, "1|# "},
        {"only the echo so far", "io 2>&1; echo lumaro_end_1 $?\r\n", "lumaro_end_1", std::nullopt, 0,
         "io 2>&1; echo lumaro_end_1 $?\r\n"},
        {"status still arriving", "out\nlumaro_end_1 12", "lumaro_end_1", std::nullopt, 0, "out\nlumaro_end_1 12"},
        {"a later token is not ours", "lumaro_end_12 0\n", "lumaro_end_1", std::nullopt, 0, "lumaro_end_12 0\n"},
        {"an earlier marker is body", "late\nlumaro_end_1 0\nnow\nlumaro_end_2 0\n", "lumaro_end_2",
         "late\nlumaro_end_1 0\nnow\n", 0, ""},
        {"nothing yet", "", "lumaro_end_1", std::nullopt, 0, ""},
        // Output without a final line end runs into the marker.
        {"output ending in a digit", "evb1lumaro_end_3 0\n", "lumaro_end_3", "evb1", 0, ""},
        {"output ending in _", "a_lumaro_end_3 1\n", "lumaro_end_3", "a_", 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string received = c.received;
        std::optional<FramedReply> reply = take_framed_reply(received, c.token);
        ASSERT_EQ(reply.has_value(), c.body.has_value());
        if (reply) {
            EXPECT_EQ(reply->body, *c.body);
            EXPECT_EQ(reply->status, c.status);
        }
        EXPECT_EQ(received, c.left);
    }
}

TEST(IoCommand, DigitsAndByteOrder) {
    EXPECT_EQ(reverse_bytes(parse_io_digits("78563412", 4), 4), 0x12345678u);
    EXPECT_EQ(reverse_bytes(parse_io_digits("01000000", 4), 4), 1u);
    EXPECT_EQ(parse_io_digits("0x12345678", 4), 0x12345678u);
    EXPECT_THROW(parse_io_digits("", 4), std::invalid_argument);
    EXPECT_THROW(parse_io_digits("12zz", 4), std::invalid_argument);
    EXPECT_THROW(parse_io_digits("0102030405", 4), std::invalid_argument);
    EXPECT_THROW(parse_io_digits("112233445566778899", 8), std::invalid_argument);
}

TEST(AdbFailureText, FromTextBytesOrNothing) {
    EXPECT_STREQ(AdbFailure().what(), "unknown msg");
    EXPECT_EQ(AdbFailure("root failed").text(), "root failed");
    EXPECT_EQ(AdbFailure::from_bytes("bad \xff\xfe byte \xe4\xb8\xad").text(), "bad  byte \xe4\xb8\xad");
}

// The command's own output: an old board's prompt and echo come off, and
// so does a prompt a terminal prints in front of the output.
TEST(ShellFrame, OutputWithoutEchoOrPrompt) {
    const std::string echo = "cat /proc/device-tree/compatible 2>&1; echo lumaro_end_2 $?";
    struct Case {
        const char* what;
        std::string body;
        std::string output;
    } cases[] = {
        {"raw shell", "halvorn,hv2200\0"s, "halvorn,hv2200\0"s},
        {"prompt before the echo", "hv2200_evb:/ # " + echo + "\r\nhalvorn,hv2200\0"s, "halvorn,hv2200\0"s},
        {"prompt in front of the output", echo + "\r\n1|hv2200_evb:/ # halvorn,hv2200\0"s, "halvorn,hv2200\0"s},
        {"root's bare prompt", echo + "\r\n#  regulator use\r\n", " regulator use\r\n"},
        {"output with a comma is no prompt", echo + "\r\nvendor,x # y\0"s, "vendor,x # y\0"s},
        {"only the echo", echo, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(reply_output(c.body, "lumaro_end_2"), c.output);
    }
}

}  // namespace
}  // namespace lumaro
