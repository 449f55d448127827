// The telnet layer on its own: what the debugger server may send, whole and
// split at every byte, and what we send back.
#include <gtest/gtest.h>

#include <string>

#include "device/telnet_stream.h"

namespace lumaro {
namespace {

using namespace std::string_literals;

// The rows that contain a NUL need the s suffix on their literal: without it the string is built
// from a C string and ends at the first zero byte.
struct Case {
    const char* what;
    std::string received;
    std::string text;     // what the reader gets
    std::string answers;  // what goes back to the server
};

// A literal is broken after a hex escape where a hex digit follows, since "\xffb" would be read as
// one escape. In the third row, WILL 1 (255 251 1) is answered with DONT 1 (255 254 1), and DO 3
// (255 253 3) with WONT 3 (255 252 3).
const Case kCases[] = {
    {"plain text; the NUL after a line break is no text", "halt\r\n\0> "s, "halt\r\n> ", ""},
    {"an escaped 255 is text", "a\xff\xff" "b", "a\xff" "b", ""},
    {"offers declined, requests refused", "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03\xff\xfd\x1f", "",
     "\xff\xfe\x01\xff\xfe\x03\xff\xfc\x03\xff\xfc\x1f"},
    {"an option already off needs no answer", "\xff\xfc\x01\xff\xfe\x03> ", "> ", ""},
    {"a subnegotiation is dropped, escapes and all", "\xff\xfa\x18\x01\xff\xff\x05\xff\xf0ok", "ok", ""},
    {"a subnegotiation without its end stops at the next command", "\xff\xfa\x18x\xff\xfb\x01" "after",
     "after", "\xff\xfe\x01"},
    {"commands that ask nothing are dropped", "a\xff\xf1" "b\xff\xf9" "c\xff\xf6" "d", "abcd", ""},
    {"an option byte of 255 is an option, not an escape", "\xff\xfd\xff" "x", "x", "\xff\xfc\xff"},
};

TEST(TelnetStream, WholeAndSplitAtEveryByte) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        TelnetStream whole;
        whole.receive(c.received);
        EXPECT_EQ(whole.text(), c.text);
        EXPECT_EQ(whole.output(), c.answers);
        // Both parts hold at least one byte, so the parser has to carry its state from one
        // receive() to the next, even inside a command.
        for (size_t cut = 1; cut < c.received.size(); ++cut) {
            TelnetStream split;
            split.receive(std::string_view(c.received).substr(0, cut));
            split.receive(std::string_view(c.received).substr(cut));
            EXPECT_EQ(split.text(), c.text) << "cut at " << cut;
            EXPECT_EQ(split.output(), c.answers) << "cut at " << cut;
        }
        // One byte per call spreads a three-byte command over three calls, which a single cut
        // cannot do.
        TelnetStream bytewise;
        for (char b : c.received) bytewise.receive(std::string_view(&b, 1));
        EXPECT_EQ(bytewise.text(), c.text);
    }
}

TEST(TelnetStream, SentTextEscapesOnly255) {
    TelnetStream stream;
    // The NUL after the line break goes out as it is; only the 255 is doubled.
    stream.send("mww 0x1 0xff\r\n\0\xff"s);
    EXPECT_EQ(stream.output(), "mww 0x1 0xff\r\n\0\xff\xff"s);
    EXPECT_EQ(stream.text(), "");
}

}  // namespace
}  // namespace lumaro
