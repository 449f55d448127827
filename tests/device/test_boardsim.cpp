// The simulator speaks as the real peers do; the device and GUI tests and
// users rely on it. Its adbd is checked through the real adb client and
// server, so what these tests expect is what Debian's adb shows for a board.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <span>
#include <thread>

#include <fmt/format.h>

#include "device/process.h"
#include "support/adb_server.h"
#include "support/boardsim_fixture.h"
#include "support/ocd_fixture.h"

namespace lumaro {
namespace {

using namespace std::chrono_literals;

// The path serves twice: as the argument of cat in the commands sent, and in the expected error
// text when the summary cannot be read.
constexpr const char* kSummary = "/sys/kernel/debug/regulator/regulator_summary";
// Compared as a prefix of what adb prints, so further text after these four lines does not fail a
// test.
constexpr const char* kUnauthorized =
    "error: device unauthorized.\n"
    "This adb server's $ADB_VENDOR_KEYS is not set\n"
    "Try 'adb kill-server' if that seems wrong.\n"
    "Otherwise check for a confirmation dialog on your device.\n";

Json patched(const Json& patch) { return BoardSim::profile_with(patch); }

// `adb -s SERIAL shell WORDS...`
ToolRun shell(const BoardSim& sim, std::vector<std::string> words, std::string_view input = {}) {
    // The words go behind "shell" in a copy of the caller's list. An empty list leaves a bare `adb
    // -s SERIAL shell`, which is the interactive shell, and the input is then its command lines.
    words.insert(words.begin(), {"-s", sim.serial(), "shell"});
    return sim.adb(words, input);
}

// Reads a child's output as it comes until done(output so far) holds, the
// output ends or the time is up.
std::string read_until(ChildProcess& child, const std::function<bool(const std::string&)>& done,
                       std::chrono::milliseconds limit = 10s) {
    child.set_output_nonblocking();
    std::string all;
    // One deadline covers the whole read. A child that keeps sending small pieces does not extend
    // it.
    const auto until = std::chrono::steady_clock::now() + limit;
    // The condition is tried before the first wait, so one that already holds for the empty string
    // returns without reading.
    while (!done(all)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        // A timeout and the end of the output look the same to the caller, which gets whatever had
        // come by then. The tests therefore check the text returned and do not take a return as
        // success.
        if (left <= 0ms || !child.wait_output(left)) break;
        std::string piece = child.read_output(64 * 1024);
        if (piece.empty()) break;  // the output ended
        all += piece;
    }
    return all;
}

// The needle is searched in all the text so far, so one split across two pieces is still found.
// The result can run past the needle when more arrived in the same piece.
std::string read_until(ChildProcess& child, std::string_view needle, std::chrono::milliseconds limit = 10s) {
    return read_until(child, [needle](const std::string& all) { return all.find(needle) != std::string::npos; }, limit);
}

// The line the device code sends for command N: the reply is everything up
// to the line "lumaro_end_N STATUS".
std::string framed(const std::string& command, int n) {
    // With "io" and 0 this gives "io 2>&1; echo lumaro_end_0 $?". The redirection binds to the
    // last command before it, so in a list such as "a; b" the error output of a would stay
    // separate. Nothing may come between the command and the echo, or $? would report something
    // else.
    return command + " 2>&1; echo lumaro_end_" + std::to_string(n) + " $?\n";
}

// One command's share of a session's output. On a terminal the text also holds the echoed command
// line and the prompt.
struct Reply {
    std::string text;  // after the previous reply's marker line, before this one's
    int status = -1;
};

// The replies to framed commands first..last, in the order they came. A
// missing marker ends the list early. The echo of a terminal holds
// "lumaro_end_N $?", which is no marker line.
std::vector<Reply> framed_replies(const std::string& received, int first, int last) {
    std::vector<Reply> replies;
    size_t from = 0;
    for (int n = first; n <= last; ++n) {
        // The space after the number is part of the marker, so a search for reply 1 does not stop
        // at "lumaro_end_10 ".
        const std::string marker = "lumaro_end_" + std::to_string(n) + " ";
        size_t at = from;
        // A marker counts at the start of the text, after a line feed, or right after a root
        // prompt "# ". In the echoed command it follows "echo ", so the search steps one character
        // on and tries again.
        while ((at = received.find(marker, at)) != std::string::npos &&
               !(at == 0 || received[at - 1] == '\n' || (at >= 2 && received.compare(at - 2, 2, "# ") == 0)))
            ++at;
        if (at == std::string::npos) break;
        // Without its line feed the marker line may still be arriving: "lumaro_end_1 12" could yet
        // become 127. The reply then counts as missing, and a reader that is still waiting goes
        // on.
        size_t line_end = received.find('\n', at);
        if (line_end == std::string::npos) break;
        // atoi stops at the first character that is no digit, so the "\r" a terminal puts before
        // the line feed does no harm.
        Reply r{received.substr(from, at - from), std::atoi(received.c_str() + at + marker.size())};
        replies.push_back(std::move(r));
        // The next reply starts after the whole marker line. In "x\nlumaro_end_1 0\n" the marker
        // is at 2 and its line feed at 16, so the first text is "x\n" and the second search starts
        // at 17.
        from = line_end + 1;
    }
    return replies;
}

// Reads a session's output until the replies to first..last are all in.
std::vector<Reply> read_replies(ChildProcess& session, int first, int last, std::chrono::milliseconds limit = 10s) {
    // Both ends are included: 0 to 0 is one reply, 1 to 40 is forty.
    const size_t count = static_cast<size_t>(last - first + 1);
    auto all_in = [&](const std::string& out) { return framed_replies(out, first, last).size() == count; };
    // The output is parsed from its beginning after each piece and once more at the end. On a
    // timeout the list is shorter than asked for, so callers assert its size before they index it.
    // Text read beyond the last marker is dropped, so the next batch of commands should be sent
    // after this returns.
    return framed_replies(read_until(session, all_in, limit), first, last);
}

// How a test reaches the board's shell: Debian's adb in front of adbd, or
// the simulator as the client.
struct ShellKind {
    // The name labels a failure, the client picks the way to the board, and the patch goes on top
    // of the default profile. Tests that loop over kShellKinds must hold for all the entries.
    const char* name;
    BoardSim::Client client;
    Json patch;
};
// The two old boards are set up by different keys: shell_v2 false behind the real client, terminal
// true for the imitated one. is_old depends on these keys.
const ShellKind kShellKinds[] = {
    {"adbd, modern board", BoardSim::Client::Real, Json::object()},
    {"adbd, old board", BoardSim::Client::Real, {{"shell_v2", false}}},
    {"imitated client, modern board", BoardSim::Client::Imitated, Json::object()},
    {"imitated client, old board", BoardSim::Client::Imitated, {{"terminal", true}}},
};

// The test is for the presence of a key, not its value. An entry that set shell_v2 to true would
// still be taken for an old board.
bool is_old(const ShellKind& kind) { return kind.patch.contains("shell_v2") || kind.patch.contains("terminal"); }

// The simulator as the client says that it starts its server on its first
// command; the tests that compare the error output start it beforehand.
void start_adb_server(const BoardSim& sim) { sim.adb({"devices"}); }

// `adb -s SERIAL shell` with pipes, left running for the test to talk to.
ChildProcess open_session(const BoardSim& sim) {
    // The error output joins the standard output, so a reader of the session sees both in one
    // stream. The caller owns the process and talks to it through write_input and read_until.
    return ChildProcess({sim.bin_dir() / "adb", {"-s", sim.serial(), "shell"}, Stream::Pipe, Stream::Pipe,
                         Stream::ToStdout});
}

// ---------------------------------------------------------------- adbd

TEST(BoardSimAdbd, AdbDevicesShowsEachBoardInItsState) {
    // Later lines address the boards by index, 0 to 2 in this order. The name that adb shows comes
    // from sim.serial(i), so the test does not assume it is A, B or C.
    BoardSim sim(patched({{"boards",
                           {{{"serial", "A"}, {"state", "device"}},
                            {{"serial", "B"}, {"state", "unauthorized"}},
                            {{"serial", "C"}, {"state", "offline"}}}}}));
    ToolRun devices = sim.adb({"devices"});
    EXPECT_EQ(devices.status, 0);
    // rfind with position 0 can match at the start alone, so this asks whether the output begins
    // with the heading.
    EXPECT_EQ(devices.out.rfind("List of devices attached\n", 0), 0u) << devices.out;
    EXPECT_EQ(devices.out.substr(devices.out.size() - 2), "\n\n");
    // The line feed in front ties the serial to the start of a line, and the heading's own line
    // feed serves the first board. The order of the boards is not checked.
    for (auto [i, state] : {std::pair{0, "device"}, {1, "unauthorized"}, {2, "offline"}})
        EXPECT_NE(devices.out.find("\n" + sim.serial(i) + "\t" + state + "\n"), std::string::npos) << devices.out;

    // A command that must fail: each of these ends with status 1 and prints nothing on the
    // standard output. The error is compared as a prefix.
    struct Case {
        size_t board;
        std::vector<std::string> command;
        const char* err;
    };
    const Case cases[] = {
        {1, {"shell", "io", "-l", "4", "0xff000010"}, kUnauthorized},
        {1, {"root"}, "adb: unable to connect for root: device unauthorized.\n"},
        {2, {"shell", "io", "-l", "4", "0xff000010"}, "error: device offline\n"},
        {2, {"root"}, "adb: unable to connect for root: device offline\n"},
        {1, {"get-state"}, kUnauthorized},
        {2, {"get-state"}, "error: device offline\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"-s", sim.serial(c.board)};
        args.insert(args.end(), c.command.begin(), c.command.end());
        // Words 0 and 1 are -s and the serial, so word 2 is the command. The first case is traced
        // as "shell on board 1".
        SCOPED_TRACE(args[2] + " on board " + std::to_string(c.board));
        ToolRun r = sim.adb(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    }
    ToolRun state = sim.adb({"-s", sim.serial(0), "get-state"});
    EXPECT_EQ(state.out, "device\n");
    EXPECT_EQ(state.status, 0);
    // Without -s the client cannot choose.
    ToolRun r = sim.adb({"shell", "echo"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: more than one device/emulator\n");
}

// A command line and all that the client should show for it. The test of redirections and quotes
// leaves the patch empty and does not read it.
struct ShellCase {
    const char* name;
    Json patch;
    std::string command;
    std::string out;
    std::string err;
    int status;
};

TEST(BoardSimAdbd, ShellCommandsAnswerAsTheBoardDoes) {
    const std::string read = "io -l 4 0xff000010";
    // Without a width option io prints single bytes, lowest address first: a5 00 00 00 is the word
    // 0x000000a5.
    const std::string value = "ff000010:  a5 00 00 00\n";
    const std::string denied = "open /dev/mem: Permission denied\n";
    const std::string no_io = "/system/bin/sh: io: not found\n";
    // The commands repeat across the cases while the profile changes. On an old board the text
    // moves from err to out and the status turns to 0 even where the command failed, so a caller
    // there has to ask for $? itself, as "old board status by echo" does.
    const ShellCase cases[] = {
        {"read", Json::object(), read, value, "", 0},
        {"no io", {{"has_io", false}}, read, "", no_io, 127},
        {"production board", {{"root", false}}, read, "", denied, 1},
        {"memory closed to root", {{"mem_access", false}}, read, "", denied, 1},
        {"bad address", Json::object(), "io zz", "", "io: invalid number 'zz'\n", 1},
        {"list of commands", Json::object(), "nosuch; echo $?", "127\n", "/system/bin/sh: nosuch: not found\n", 0},
        // An old board merges the error output and the client never learns the status.
        {"old board read", {{"shell_v2", false}}, read, value, "", 0},
        {"old board without io", {{"shell_v2", false}, {"has_io", false}}, read, no_io, "", 0},
        {"old board status by echo", {{"shell_v2", false}, {"has_io", false}}, read + "; echo $?", no_io + "127\n", "", 0},
        {"old board denied", {{"shell_v2", false}, {"root", false}}, read, denied, "", 0},
    };
    // Boards are started once per profile kind; the profile changes between commands.
    for (bool v2 : {true, false}) {
        BoardSim sim(patched({{"shell_v2", v2}}));
        for (const ShellCase& c : cases) {
            Json profile = patched(c.patch);
            // A case whose shell_v2 differs from the running board's is left to the other round,
            // so each case runs once: six on the modern board and four on the old one. A profile
            // without the key counts as modern.
            if (profile.value("shell_v2", true) != v2) continue;
            SCOPED_TRACE(c.name);
            // The running board answers the next command from the new profile, so the cases need
            // no restart.
            sim.write_profile(profile);
            ToolRun r = shell(sim, {c.command});
            EXPECT_EQ(r.out, c.out);
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(r.status, c.status);
            EXPECT_FALSE(r.timed_out);
        }
    }
}

TEST(BoardSimAdbd, WritesGoThroughTheMaskAndOutliveTheCommand) {
    BoardSim sim;
    // The upper half of the word selects which bits of the lower half are written. 0x00010001
    // selects bit 0 and sets it, so 0x12345678 becomes 0x12345679 and the other bits stay.
    ToolRun w = shell(sim, {"io", "-4", "0xfd5f8000", "0x00010001"});
    EXPECT_EQ(w.status, 0);
    EXPECT_EQ(w.out + w.err, "");
    // All ones go in, yet the read below gives 00000005, so this register does not simply store
    // the word written.
    EXPECT_EQ(shell(sim, {"io", "-4", "0xfd8a0070", "0xffffffff"}).status, 0);

    // With -4 the output is in 32-bit words instead of bytes, and eight bytes make two of them.
    // This is a new shell, so the value must have outlived the one that wrote it.
    ToolRun r = shell(sim, {"io", "-4", "-l", "8", "0xfd5f8000"});
    EXPECT_EQ(r.out, "fd5f8000:  12345679 00000000\n");
    // The whole command goes as one word here and as several words above. The board must treat
    // both alike.
    EXPECT_EQ(shell(sim, {"io -4 -l 4 0xfd8a0070"}).out, "fd8a0070:  00000005\n");
    // This looks at the register without adb, so the check does not rest on the simulated io
    // command alone.
    EXPECT_EQ(sim.read_register(0xfd5f8000), 0x12345679u);
}

TEST(BoardSimAdbd, InteractiveShellOverPipes) {
    struct Case {
        const char* name;
        Json patch;
        std::string input;
        std::string out;
        std::string err;
        int status;
    };
    // In the terminal cases the prompt carries the status of the last command when it is not 0:
    // after nosuch it reads "127|hv2200_evb:/ # ". The sign is "#" with root and "$" without. The
    // input for the old boards ends with exit, and even "exit 1" leaves the client's status at 0.
    const Case cases[] = {
        // A modern board runs raw: no echo, no prompt, separate error output.
        {"modern board", Json::object(), "io -l 4 0xff000010\nnosuch\necho done\n", "ff000010:  a5 00 00 00\ndone\n",
         "/system/bin/sh: nosuch: not found\n", 0},
        {"modern board, exit status", Json::object(), "nosuch\nexit 3\n", "",
         "/system/bin/sh: nosuch: not found\n", 3},
        // An old board is a terminal; the client gets no exit status from it.
        {"old board", {{"shell_v2", false}, {"prompt_prefix", "hv2200_evb:/ "}},
         "io -l 4 0xff000010\nnosuch\nexit\n",
         "hv2200_evb:/ # io -l 4 0xff000010\r\nff000010:  a5 00 00 00\r\nhv2200_evb:/ # nosuch\r\n"
         "/system/bin/sh: nosuch: not found\r\n127|hv2200_evb:/ # exit\r\n",
         "", 0},
        {"old board without root", {{"shell_v2", false}, {"root", false}}, "io -l 4 0xff000010\nexit 1\n",
         "$ io -l 4 0xff000010\r\nopen /dev/mem: Permission denied\r\n1|$ exit 1\r\n", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoardSim sim(patched(c.patch));
        // No words are passed, so the client opens an interactive shell and the case's input is
        // what a user would type.
        ToolRun r = shell(sim, {}, c.input);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
        EXPECT_FALSE(r.timed_out);
    }
}

TEST(BoardSimAdbd, AdbRootAnswers) {
    // The flag root_after says whether reads of the memory work once adb root has returned,
    // whatever its answer was.
    struct Case {
        const char* name;
        Json patch;
        std::string answer;
        bool root_after;
    };
    const Case cases[] = {
        {"already root", {{"adbd_root", "already"}}, "adbd is already running as root\n", true},
        {"production build", {{"adbd_root", "production"}}, "adbd cannot run as root in production builds\n", false},
        {"production from the root flag", {{"root", false}}, "adbd cannot run as root in production builds\n", false},
        // The board drops the link and comes back; adb root waits for it.
        {"userdebug board", {{"adbd_root", "restart"}}, "restarting adbd as root\n", true},
        {"old userdebug board", {{"adbd_root", "restart"}, {"shell_v2", false}}, "restarting adbd as root\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoardSim sim(patched(c.patch));
        ToolRun r = sim.adb({"-s", sim.serial(), "root"});
        EXPECT_EQ(r.out, c.answer);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);  // also when the board refuses
        // Looked up at once, with no wait of the test's own: by the time adb root returns, a
        // restarted board must be back in the server's list as a device.
        EXPECT_EQ(AdbServer::instance().state_of(sim.serial()), "device");

        ToolRun io = shell(sim, {"io -l 4 0xff000010"});
        // An old board merges the error output into the standard output, so a refusal has to be
        // looked for there.
        const std::string& text = c.patch.value("shell_v2", true) ? io.err : io.out;
        // Two truths are compared, so the check works both ways: with root the refusal must be
        // absent, and without root it must be present.
        EXPECT_EQ(text.find("Permission denied") == std::string::npos, c.root_after) << text;
        if (c.root_after) {
            // Asking again shows that the change lasted: a board that restarted as root now
            // answers like one that had root from the start.
            EXPECT_EQ(sim.adb({"-s", sim.serial(), "root"}).out, "adbd is already running as root\n");
        }
    }
}

// The older format has no opmode column, and its consumer lines show just the two voltage limits.
// The spaces are part of what is compared, so a change in column width shows up here.
TEST(BoardSimAdbd, RegulatorSummaryInEachKernelFormat) {
    struct Case {
        const char* format;
        std::string out;
        std::string err;
        int status;
    };
    const Case cases[] = {
        {"current",
         " regulator                      use open bypass  opmode voltage current     min     max\n"
         "---------------------------------------------------------------------------------------\n"
         " vcc_sys                          3    3      0 unknown  5000mV     0mA  5000mV  5000mV \n"
         "    vcc_1v8                       2    2      0 unknown  1800mV     0mA  1800mV  1800mV \n"
         "       fe000000.syscon:io-domains-vccio4   1                                 0mA  1800mV  3300mV\n"
         "    vcc_3v3                       1    1      0 unknown  3300mV     0mA  3300mV  3300mV \n"
         "       fe310000.mmc-vqmmc         0                                10mA* 3300mV  3300mV\n",
         "", 0},
        {"old",
         " regulator                      use open bypass voltage current     min     max\n"
         "-------------------------------------------------------------------------------\n"
         " vcc_sys                          3    3      0  5000mV     0mA  5000mV  5000mV \n"
         "    vcc_1v8                       2    2      0  1800mV     0mA  1800mV  1800mV \n"
         "       fe000000.syscon:io-domains-vccio4                                  1800mV  3300mV\n"
         "    vcc_3v3                       1    1      0  3300mV     0mA  3300mV  3300mV \n"
         "       fe310000.mmc-vqmmc                                        3300mV  3300mV\n",
         "", 0},
        {"unreadable", "", std::string("cat: ") + kSummary + ": Permission denied\n", 1},
    };
    BoardSim sim;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // One board serves all the formats. The profile is rewritten before each cat, and the
        // board follows it.
        sim.write_profile(patched({{"summary_format", c.format}}));
        ToolRun r = shell(sim, {"cat", kSummary});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    }
}

TEST(BoardSimAdbd, LateReplyHoldsUpNoOtherCommand) {
    BoardSim sim(patched({{"faults", {{"late_reply_ms", 20000}}}}));
    // Started first and left waiting for its reply, which is due after 20 seconds.
    ChildProcess slow({sim.bin_dir() / "adb", {"-s", sim.serial(), "shell", "io -l 4 0xff000010"}, Stream::Null,
                       Stream::Pipe, Stream::Null});
    ToolRun quick = shell(sim, {"echo", "quick"});
    EXPECT_EQ(quick.out, "quick\n");
    // Had the quick command been held back by the slow one, the slow one would have finished by
    // now. Its still running shows that the two were served side by side.
    EXPECT_TRUE(slow.running());
}

TEST(BoardSimAdbd, LinkDropsMidSession) {
    for (bool v2 : {true, false}) {
        SCOPED_TRACE(v2 ? "modern board" : "old board");
        // The count runs across shells: the one-shot read below is the first command, and the
        // session's first line is the second.
        BoardSim sim(patched({{"shell_v2", v2}, {"faults", {{"die_after_commands", 2}}}}));
        EXPECT_EQ(shell(sim, {"io -l 4 0xff000010"}).out, "ff000010:  a5 00 00 00\n");

        ChildProcess session({sim.bin_dir() / "adb", {"-s", sim.serial(), "shell"}, Stream::Pipe, Stream::Pipe,
                              Stream::Null});
        session.write_input("io -l 4 0xfd5f8000\n");
        // The needle is the end of the value, which the echoed command on an old board does not
        // contain, so the wait lasts until the reply itself is there.
        EXPECT_NE(read_until(session, "34 12").find("fd5f8000:  78 56 34 12"), std::string::npos);
        // The third command takes the board away: the client ends without a reply.
        session.write_input("io -l 4 0xff000010\n");
        // The echo of this command holds no "a5", so finding it would mean that a reply came. The
        // read ends early when the client closes its output.
        EXPECT_EQ(read_until(session, "a5").find("a5"), std::string::npos);
        // Fatal on failure, because the next check reads the exit status of a process that must
        // have ended.
        ASSERT_TRUE(session.wait_for(10s));
        // adb 29 ends with 0 when the stream closes without an exit status.
        EXPECT_EQ(*session.exit_status(), 0);

        ToolRun after = shell(sim, {"io -l 4 0xff000010"});
        EXPECT_EQ(after.status, 1);
        EXPECT_EQ(after.err, "error: device offline\n");
        // A lost board must give an error promptly and not leave the client hanging until the
        // tool's time limit.
        EXPECT_FALSE(after.timed_out);
        // The server keeps a board that it reached over TCP, offline.
        ToolRun state = sim.adb({"-s", sim.serial(), "get-state"});
        EXPECT_EQ(state.out, "");
        EXPECT_EQ(state.err, "error: device offline\n");
        EXPECT_EQ(state.status, 1);
    }
}

TEST(BoardSimAdbd, BoardListensOnLoopbackAndPrintsItsPort) {
    BoardSim sim;
    const std::string serial = sim.serial();
    // The part after the colon is the port, which the second board below is told to use.
    ASSERT_EQ(serial.rfind("127.0.0.1:", 0), 0u);
    // A second board on the same port cannot start.
    ToolRun second = run_tool(LUMARO_BOARDSIM, {"adbd", "--profile", (sim.bin_dir() / "board.json").string(), "--port",
                                                serial.substr(serial.find(':') + 1)});
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.err.find("cannot listen on 127.0.0.1:"), std::string::npos) << second.err;
}

// ---------------------------------------------------------------- the imitated client

TEST(BoardSimImitated, AdbDevicesPrintsExactlyWhatAdbPrints) {
    // The imitated client shows the serials as the profile gives them, so this test can name S1
    // and S2 directly.
    Json p = BoardSim::default_profile();
    p["boards"] = Json::parse(R"([{"serial": "S1", "state": "device"}, {"serial": "S2", "state": "offline"}])");
    BoardSim sim(p, BoardSim::Client::Imitated);
    ToolRun r = sim.adb({"devices"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "List of devices attached\nS1\tdevice\nS2\toffline\n\n");
    // The two daemon lines belong to the first command of a simulator. The later commands in this
    // test expect their own error and nothing before it.
    EXPECT_EQ(r.err, "* daemon not running; starting now at tcp:5037\n* daemon started successfully\n");

    r = sim.adb({"shell", "io"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: more than one device/emulator\n");
    r = sim.adb({"-s", "S9", "root"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: device 'S9' not found\n");
}

TEST(BoardSimImitated, GetStateAndABoardThatDropsOff) {
    Json p = BoardSim::default_profile();
    p["boards"] = Json::parse(R"([{"serial": "S1", "state": "device"}, {"serial": "S2", "state": "offline"},
                                  {"serial": "S3", "state": "recovery"}])");
    // The get-state calls do not use up this count: S1 answers one and still takes two shell
    // commands before it is gone.
    p["faults"]["drop_after_commands"] = 2;
    BoardSim sim(p, BoardSim::Client::Imitated);

    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string err;
        int status;
    };
    // The order matters, since the cases share one simulator and the last three use up S1. The
    // table after this one relies on S1 having dropped off.
    const Case before[] = {
        {{"-s", "S1", "get-state"}, "device\n", "", 0},
        {{"-s", "S2", "get-state"}, "", "error: device offline\n", 1},
        {{"-s", "S3", "get-state"}, "recovery\n", "", 0},
        {{"-s", "S9", "get-state"}, "", "error: device 'S9' not found\n", 1},
        {{"get-state"}, "", "error: more than one device/emulator\n", 1},
        // Two commands reach the board; the third finds it gone and the
        // client ends as adb does when its stream closes without a status.
        {{"-s", "S1", "shell", "echo one"}, "one\n", "", 0},
        {{"-s", "S1", "shell"}, "two\n", "", 0},
        {{"-s", "S1", "shell", "echo three"}, "", "", 0},
    };
    // A dropped board is unknown to the client, where the adbd tests see a lost board stay in the
    // list as offline. The other two boards are not touched.
    const Case after[] = {
        {{"devices"}, "List of devices attached\nS2\toffline\nS3\trecovery\n\n", "", 0},
        {{"-s", "S1", "get-state"}, "", "error: device 'S1' not found\n", 1},
        {{"-s", "S1", "shell", "echo four"}, "", "error: device 'S1' not found\n", 1},
    };
    // Stays true for one command across both tables. That command's error output is cut after
    // "successfully\n", which is 13 characters long, to leave what the case expects.
    bool first = true;
    // The two arrays differ in length and so in type. Spans give them a common type, and one loop
    // can run both in order.
    for (const auto& table : {std::span<const Case>(before), std::span<const Case>(after)}) {
        for (const Case& c : table) {
            std::string shown;
            for (const auto& a : c.args) shown += a + " ";
            SCOPED_TRACE(shown);
            // A bare shell takes its command from the input, so the case that ends in "shell" gets
            // "echo two" there. The others carry their command in the arguments and get no input.
            ToolRun r = sim.adb(c.args, c.args.back() == "shell" ? "echo two\n" : "");
            EXPECT_EQ(r.out, c.out);
            // The first command of all starts the pretend adb server.
            EXPECT_EQ(first ? r.err.substr(r.err.find("successfully\n") + 13) : r.err, c.err);
            EXPECT_EQ(r.status, c.status);
            first = false;
        }
    }
}

TEST(BoardSimImitated, OldBoardTerminalEchoesAndPrompts) {
    BoardSim sim(patched({{"terminal", true}}), BoardSim::Client::Imitated);
    ToolRun r = sim.adb({"shell"}, "io -l 4 0xff000010\nnosuch\nexit\n");
    EXPECT_EQ(r.out,
              "# io -l 4 0xff000010\r\nff000010:  a5 00 00 00\r\n# nosuch\r\n"
              "/system/bin/sh: nosuch: not found\r\n127|# exit\r\n");
    // Here exit passes on the 127 of nosuch, and the imitated client returns it. The real client
    // in front of an old board ends with 0 for the same commands.
    EXPECT_EQ(r.status, 127);
}

// ---------------------------------------------------------------- shell features, both clients

TEST(BoardSimShell, CommandLinesWithRedirectionsQuotesAndSh) {
    const std::string not_found = "/system/bin/sh: nosuch: not found\n";
    // A redirection acts on one command of a list, but behind sh -c '...' it covers all the
    // commands inside. So "one", the error and "three" come out in the order printed, and "exit 4"
    // in the inner shell shows up as $? in the outer one. In the quoting case the two spaces and
    // the semicolon survive, and $? still expands inside double quotes.
    const ShellCase cases[] = {
        {"error into the output", {}, "io zz 2>&1; echo lumaro_end_1 $?", "io: invalid number 'zz'\nlumaro_end_1 1\n", "",
         0},
        {"error to nowhere", {}, "io zz 2>/dev/null; echo end $?", "end 1\n", "", 0},
        {"output to nowhere", {}, "io -l 4 0xff000010 >/dev/null; nosuch > /dev/null; echo end $?", "end 127\n",
         not_found, 0},
        {"output into the error", {}, "echo moved >&2", "", "moved\n", 0},
        {"merged in the order printed", {}, "sh -c 'echo one; nosuch; echo three' 2>&1",
         "one\n" + not_found + "three\n", "", 0},
        {"sh -c has a status of its own", {}, "sh -c 'nosuch 2>&1; echo in $?; exit 4'; echo out $?",
         not_found + "in 127\nout 4\n", "", 0},
        {"quotes and a comment", {}, "echo 'a  b;' \"c $?\" # echo not run", "a  b; c 0\n", "", 0},
        {"files cannot be written", {}, "echo x > /data/x; echo end $?", "end 1\n",
         "/system/bin/sh: can't create /data/x: Read-only file system\n", 0},
    };
    for (BoardSim::Client client : {BoardSim::Client::Real, BoardSim::Client::Imitated}) {
        BoardSim sim(BoardSim::default_profile(), client);
        start_adb_server(sim);
        for (const ShellCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (client == BoardSim::Client::Real ? ", adbd" : ", imitated client"));
            ToolRun r = shell(sim, {c.command});
            EXPECT_EQ(r.out, c.out);
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(r.status, c.status);
        }
    }
}

TEST(BoardSimShell, ShReplaysAScriptFromItsInput) {
    // As a saved script looks: comments, a write through the mask, and a
    // last line without its line feed.
    const std::string script =
        "# HV2200 registers, saved by lumaro\n"
        "io -4 0xfd5f8000 0x00ff00ab\n"
        "io -4 -l 4 0xfd5f8000\n"
        "    # a failing command does not end the script\n"
        "nosuch 2>&1\n"
        "echo \"after $?\"\n"
        "\n"
        "io -l 4 0xff000010";
    const std::string expected =
        "fd5f8000:  123456ab\n/system/bin/sh: nosuch: not found\nafter 127\nff000010:  a5 00 00 00\n";
    for (const ShellKind& kind : kShellKinds) {
        SCOPED_TRACE(kind.name);
        BoardSim sim(patched(kind.patch), kind.client);
        start_adb_server(sim);
        // Without shell protocol the client cannot pass on the end of its
        // input: on an old board the script itself has to end the shell.
        const bool legacy = kind.client == BoardSim::Client::Real && is_old(kind);
        // The line feed in front of exit first ends the script's last line. Without it, exit would
        // become an argument of the last io command and the shell would stay open.
        ToolRun r = shell(sim, {"sh"}, legacy ? script + "\nexit\n" : script);
        // sh is given as a command and not typed at a prompt, so even an old board returns no
        // echo, no prompt and plain line feeds. One expected text fits all the kinds.
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(sim.read_register(0xfd5f8000), 0x123456abu);
    }
}

TEST(BoardSimShell, PipelinedReadsShareOneLateReply) {
    // The board takes a second per exchange. Were it a second per read, the
    // forty replies would not all be in before read_until gives up.
    constexpr int kReads = 40;
    // The address and the value at the same index belong together. Neighbouring reads use
    // different entries, so a lost or shifted reply would show a wrong address or value.
    const uint32_t kAddresses[] = {0xfd5f8000, 0xff000010, 0xff000100};
    const char* kValues[] = {"78 56 34 12", "a5 00 00 00", "00 00 00 00"};
    for (const ShellKind& kind : kShellKinds) {
        SCOPED_TRACE(kind.name);
        Json profile = patched(kind.patch);
        profile["faults"]["late_reply_ms"] = 1000;
        BoardSim sim(profile, kind.client);
        ChildProcess session = open_session(sim);

        // Connecting sends one line on its own.
        session.write_input(framed("io", 0));
        // This reply is waited for before the batch goes out, so that the first exchange does not
        // share its delay with the forty reads. The status is not checked, as io without arguments
        // just prints its help.
        std::vector<Reply> hello = read_replies(session, 0, 0);
        ASSERT_EQ(hello.size(), 1u);
        EXPECT_NE(hello[0].text.find("Raw memory i/o utility"), std::string::npos) << hello[0].text;

        std::string lines;
        // Numbers start at 1 because 0 marked the greeting. Read 1 takes entry 1, 0xff000010, read
        // 3 takes entry 0, and so on.
        for (int n = 1; n <= kReads; ++n)
            lines += framed(fmt::format("io -l 4 0x{:08x}", kAddresses[n % 3]), n);
        session.write_input(lines);
        // One delay for the batch leaves ample time within 20 seconds. One delay per read would
        // need 40 and leave the list short.
        std::vector<Reply> replies = read_replies(session, 1, kReads, 20s);
        ASSERT_EQ(replies.size(), size_t{kReads});
        for (int n = 1; n <= kReads; ++n) {
            const Reply& r = replies[n - 1];
            // Searched for and not compared whole, because a terminal adds its echo and prompt to
            // the text. The echoed command lacks the ": " and the value, so it cannot pass for the
            // reply.
            EXPECT_NE(r.text.find(fmt::format("{:08x}:  {}", kAddresses[n % 3], kValues[n % 3])), std::string::npos)
                << "reply " << n << ": " << r.text;
            EXPECT_EQ(r.status, 0);
        }
    }
}

// A regulator tree of count regulators: vcc_sys and its children, each
// child with one consumer.
Json many_regulators(int count) {
    // Counting starts at 1 because the root is one of the count regulators. For 225 there are 224
    // children, and a count of 1 gives the root alone.
    Json children = Json::array();
    for (int i = 1; i < count; ++i) {
        Json consumer = {{"name", fmt::format("fe{:06x}.dev-vdd", i)}, {"use", 1}, {"current_ma", 0},
                         {"load", false}, {"min_mv", 1800}, {"max_mv", 1800}};
        children.push_back({{"name", fmt::format("vdd_rail_{:03d}", i)}, {"use", 1}, {"open", 1}, {"bypass", 0},
                            {"opmode", "normal"}, {"voltage_mv", 1800}, {"current_ma", 0}, {"min_mv", 1800},
                            {"max_mv", 1800}, {"consumers", Json::array({consumer})}, {"children", Json::array()}});
    }
    // The tree prints as count regulator lines and count - 1 consumer lines below the heading, a
    // sum the summary tests rely on.
    return Json::array({{{"name", "vcc_sys"}, {"use", count}, {"open", count}, {"bypass", 0}, {"opmode", "unknown"},
                         {"voltage_mv", 5000}, {"current_ma", 0}, {"min_mv", 5000}, {"max_mv", 5000},
                         {"consumers", Json::array()}, {"children", children}}});
}

TEST(BoardSimShell, SlowRegulatorSummaryArrivesWhole) {
    struct Case {
        const char* name;
        Json faults;
    };
    const Case cases[] = {
        {"stall halfway", {{"summary_stall_ms", 200}}},
        {"small pieces", {{"summary_chunk_bytes", 1024}, {"summary_chunk_gap_ms", 5}}},
        {"pieces and a stall", {{"summary_stall_ms", 100}, {"summary_chunk_bytes", 1000}, {"summary_chunk_gap_ms", 2}}},
    };
    // With two heading lines this makes 2 + 225 + 224 = 451 lines, enough for the pieces of about
    // 1000 bytes to cut the text in many places.
    constexpr int kRegulators = 225;
    for (const ShellKind& kind : kShellKinds) {
        Json profile = patched(kind.patch);
        profile["regulators"] = many_regulators(kRegulators);
        BoardSim sim(profile, kind.client);
        // The simulator prints the summary directly, with no shell or client between. That text is
        // the reference for what must arrive through each of them.
        ToolRun whole = run_tool(LUMARO_BOARDSIM, {"--profile", (sim.bin_dir() / "board.json").string(), "summary"});
        ASSERT_EQ(whole.status, 0);
        // The heading, the regulators and a consumer for all but the first.
        ASSERT_EQ(std::count(whole.out.begin(), whole.out.end(), '\n'), 2 + kRegulators + kRegulators - 1);
        // A terminal sends a carriage return before each line feed, so the reference gets them too
        // before it is compared.
        const std::string expected = is_old(kind) ? std::regex_replace(whole.out, std::regex("\n"), "\r\n") : whole.out;

        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ", " + c.name);
            // Adds the case's faults to the default ones. The profile must be written before the
            // session asks for the summary.
            profile["faults"].merge_patch(c.faults);
            sim.write_profile(profile);
            ChildProcess session = open_session(sim);
            session.write_input(framed(std::string("cat ") + kSummary, 1));
            std::vector<Reply> replies = read_replies(session, 1, 1);
            ASSERT_EQ(replies.size(), 1u);
            EXPECT_EQ(replies[0].status, 0);
            // A terminal shows the echo and a prompt in front.
            const std::string& text = replies[0].text;
            // Guards the subtraction in the next check: with a shorter text the unsigned
            // difference would wrap around to a huge position.
            ASSERT_GE(text.size(), expected.size());
            EXPECT_EQ(text.substr(text.size() - expected.size()), expected);
            // Puts the default faults back. Otherwise the 200 ms stall of the first case would
            // still be active in "small pieces", which is meant to test the pieces alone.
            profile["faults"] = patched(nullptr)["faults"];
        }
    }
}

TEST(BoardSimShell, StalledSummaryHasSentItsFirstHalf) {
    for (const ShellKind& kind : kShellKinds) {
        SCOPED_TRACE(kind.name);
        Json profile = patched(kind.patch);
        profile["regulators"] = many_regulators(20);
        // Longer than any test waits: whatever arrives came before the stall.
        profile["faults"]["summary_stall_ms"] = 600000;
        BoardSim sim(profile, kind.client);
        ToolRun whole = run_tool(LUMARO_BOARDSIM, {"--profile", (sim.bin_dir() / "board.json").string(), "summary"});
        const size_t lines = static_cast<size_t>(std::count(whole.out.begin(), whole.out.end(), '\n'));
        size_t half = 0;
        // Each step moves past one more line feed, so half ends up just after line lines / 2.
        // Twenty regulators give 2 + 20 + 19 = 41 lines, and the first half is 20 of them.
        for (size_t n = 0; n < lines / 2; ++n) half = whole.out.find('\n', half) + 1;
        std::string first_half = whole.out.substr(0, half);
        // The search for the previous line feed starts one character before the final one, which
        // would otherwise be found itself. The result is the last whole line, with its line feed.
        std::string last_line = first_half.substr(first_half.rfind('\n', first_half.size() - 2) + 1);
        if (is_old(kind)) {
            first_half = std::regex_replace(first_half, std::regex("\n"), "\r\n");
            last_line = std::regex_replace(last_line, std::regex("\n"), "\r\n");
        }

        ChildProcess session = open_session(sim);
        session.write_input(framed(std::string("cat ") + kSummary, 1));
        std::string received = read_until(session, last_line);
        ASSERT_GE(received.size(), first_half.size()) << received;
        // The received text must end exactly where the first half ends. An echo or prompt in front
        // is allowed, but anything sent past the middle in the same read would fail here.
        EXPECT_EQ(received.substr(received.size() - first_half.size()), first_half);
        // The session and the stalled shell end with the ChildProcess.
    }
}

TEST(BoardSimShell, OldBoardPrintsThePromptOnTheReplyLine) {
    for (BoardSim::Client client : {BoardSim::Client::Real, BoardSim::Client::Imitated}) {
        SCOPED_TRACE(client == BoardSim::Client::Real ? "adbd" : "imitated client");
        // Both keys for an old board are set, terminal and shell_v2, so one profile makes either
        // client meet a terminal.
        BoardSim sim(patched({{"terminal", true},
                              {"shell_v2", false},
                              {"prompt_prefix", "hv2200_evb:/ "},
                              {"faults", {{"prompt_on_reply_line", true}}}}),
                     client);
        const std::string read = "io -l 4 0xff000010 2>&1; echo lumaro_end_1 $?";
        ToolRun r = shell(sim, {}, read + "\nnosuch\nexit\n");
        // With this fault each line is echoed before the prompt, and the prompt then stands in
        // front of the reply. After exit a last prompt follows, still showing the 127 of nosuch.
        EXPECT_EQ(r.out, read +
                             "\r\nhv2200_evb:/ # ff000010:  a5 00 00 00\r\nlumaro_end_1 0\r\n"
                             "nosuch\r\nhv2200_evb:/ # /system/bin/sh: nosuch: not found\r\n"
                             "exit\r\n127|hv2200_evb:/ # ");
        EXPECT_FALSE(r.timed_out);
        // The parser has to cope with this layout. It passes over the marker in the echoed command
        // and finds the real one at the start of a line, since the prompt went in front of the
        // register value.
        std::vector<Reply> replies = framed_replies(r.out, 1, 1);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].status, 0);
    }
}

// ---------------------------------------------------------------- the debugger server

// A telnet session that reads until the answer holds what it waits for.
class TelnetSession {
public:
    // The server must be listening already (see start_debugger).
    explicit TelnetSession(uint16_t port) : _fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // One attempt, without retries. The result is kept for connected(), which a test should
        // assert before it sends anything.
        _connected = ::connect(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    bool connected() const { return _connected; }
    ~TelnetSession() { ::close(_fd); }
    // The object owns the socket and closes it when destroyed. A copy would close the same
    // descriptor a second time.
    TelnetSession(const TelnetSession&) = delete;
    TelnetSession& operator=(const TelnetSession&) = delete;

    // With MSG_NOSIGNAL a closed connection gives an error here and not a SIGPIPE, which would end
    // the whole test program.
    void send(std::string_view text) { ::send(_fd, text.data(), text.size(), MSG_NOSIGNAL); }
    // Everything up to and including the count-th needle (or all until the
    // connection ends or the time is up).
    std::string receive_until(std::string_view needle, int count = 1, std::chrono::milliseconds limit = 20s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        // Gives the position just after the count-th needle, or npos when fewer have come. The
        // search starts from the beginning of the pending text each time, so a needle split
        // between two receives is found.
        auto found = [&] {
            size_t at = 0;
            for (int i = 0; i < count; ++i) {
                at = _pending.find(needle, at);
                if (at == std::string::npos) return at;
                at += needle.size();
            }
            return at;
        };
        size_t end;
        while ((end = found()) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd p{_fd, POLLIN, 0};
            // The wait is limited to what is left of the overall time, so many small answers
            // cannot stretch it.
            if (left <= 0ms || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            char buffer[64 * 1024];
            ssize_t n = ::recv(_fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            _pending.append(buffer, static_cast<size_t>(n));
        }
        // No needle in time, or the connection ended: the caller gets all that came, and its
        // comparison then shows what is missing.
        if (end == std::string::npos) end = _pending.size();
        std::string taken = _pending.substr(0, end);
        // What came after the last needle stays for the next call, so the answers to several
        // commands can arrive together and still be taken one by one.
        _pending.erase(0, end);
        return taken;
    }

private:
    int _fd;
    bool _connected = false;
    // Text received but not yet handed out. It carries over between calls of receive_until.
    std::string _pending;
};

// The simulator as the debugger server, once it says it listens.
std::unique_ptr<ChildProcess> start_debugger(const OcdSim& sim, const std::vector<std::string>& args) {
    auto server = std::make_unique<ChildProcess>(
        ProcessOptions{sim.bin_dir() / "openocd", args, Stream::Null, Stream::Null, Stream::Pipe});
    // The server announces itself on its error output, so that is the one stream with a pipe here.
    // The loop gathers pieces until the announcement about telnet is complete.
    server->set_output_nonblocking();
    std::string said;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (said.find("for telnet connections\n") == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left <= 0ms || !server->wait_error(left)) break;
        std::string piece = server->read_error(4096);
        if (piece.empty()) break;
        said += piece;
    }
    // Returned even when the announcement did not come. The test notices when its connection
    // fails, and it must hold the pointer for as long as it needs the server.
    return server;
}

TEST(BoardSim, DebuggerServerFaults) {
    // Built with a length because a plain literal would end at its zero byte and give an empty
    // string. The server sends this byte after each echoed line.
    const std::string nul("\0", 1);
    for (bool stock : {false, true}) {
        SCOPED_TRACE(stock ? "stock server" : "bundled server");
        OcdSim sim(Json{{"faults",
                         {{"late_reply_ms", 1000},
                          {"write_error", "Error: Failed to write memory"},
                          {"write_error_delay_ms", 300}}}});
        // The bundled server gets its -r argument, the stock one a configuration file that the
        // simulator writes. The commands differ as well, io against mdw and mww, while the faults
        // are the same.
        std::vector<std::string> args{"-r", "hv2200"};
        if (stock) args = {"-f", sim.write_config().string()};
        auto server = start_debugger(sim, args);
        TelnetSession telnet(sim.port());
        ASSERT_TRUE(telnet.connected());
        // Takes the greeting up to the first prompt. From here each receive starts right at the
        // echo of the next command.
        ASSERT_NE(telnet.receive_until("\r> ").find("Open On-Chip Debugger"), std::string::npos);

        // The write fails late, says so as a failing command does, and writes nothing.
        const std::string write = stock ? "mww 0xff000010 0x5a" : "io -4 0xff000010 0x5a";
        telnet.send(write + "\n");
        EXPECT_EQ(telnet.receive_until("\r> "),
                  write + "\r\n" + nul + "Error: Failed to write memory\r\n\r\n\r> ");
        // The register still holds a5 and not the 5a that the command carried.
        EXPECT_EQ(sim.read_register(0xff000010), 0xa5u);

        // Forty reads in one write cost the board's delay once: were it once
        // per read, the answers would not all be in before the wait ends.
        constexpr int kReads = 40;
        const std::string read = stock ? "mdw 0xff000010" : "io -l 4 0xff000010";
        std::string lines;
        for (int i = 0; i < kReads; ++i) lines += read + "\n";
        telnet.send(lines);
        // Waits for the fortieth prompt under the default limit of 20 seconds, which a delay of
        // one second per read would exceed.
        std::string answers = telnet.receive_until("\r> ", kReads);
        // The stock server's line has a space after the value and the bundled one's does not. The
        // comparison keeps that difference.
        const std::string one = read + "\r\n" + nul + (stock ? "0xff000010: 000000a5 \r\n" : "0xff000010: 000000a5\r\n") + "\r> ";
        std::string expected;
        for (int i = 0; i < kReads; ++i) expected += one;
        EXPECT_EQ(answers, expected);
    }
}



// A raw TCP client that reads whatever arrives within a short pause.
class RawClient {
public:
    explicit RawClient(uint16_t port) : _fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The server was started just before and may not listen yet, so a refused connection is
        // tried again every 50 ms, up to 50 times or about two and a half seconds.
        for (int i = 0; i < 50 && ::connect(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0; ++i)
            std::this_thread::sleep_for(50ms);
    }
    ~RawClient() { ::close(_fd); }
    void send(std::string_view text) { ::send(_fd, text.data(), text.size(), MSG_NOSIGNAL); }
    std::string receive() {
        std::string all;
        pollfd p{_fd, POLLIN, 0};
        // Each arrival starts the 300 ms pause anew, and silence for that long ends the answer.
        // This suits replies without long gaps; a delayed one would be cut short.
        while (::poll(&p, 1, 300) > 0) {
            char buffer[4096];
            ssize_t n = ::recv(_fd, buffer, sizeof buffer, 0);
            // A closed connection stays readable for poll, so without this exit the loop would
            // spin and never return.
            if (n <= 0) break;
            all.append(buffer, static_cast<size_t>(n));
        }
        return all;
    }

private:
    int _fd;
};

TEST(BoardSim, DebuggerServerTalksTelnet) {
    Json p = BoardSim::default_profile();
    // The port is fixed in the profile before the simulator is made, so the server and the client
    // agree on it without reading any announcement.
    p["ocd_port"] = BoardSim::free_port();
    BoardSim sim(p, BoardSim::Client::Imitated);
    ChildProcess server({sim.bin_dir() / "openocd", {"-r", "hv2200"}, Stream::Pipe, Stream::Null, Stream::Null});
    RawClient client(sim.ocd_port());
    // The greeting starts with twelve bytes of telnet option negotiation. The last escape ends
    // before "Open" because O is no hexadecimal digit; a text starting with a letter from A to F
    // would be swallowed into it.
    EXPECT_EQ(client.receive(), "\xff\xfb\x03\xff\xfb\x01\xff\xfd\x03\xff\xfe\x01Open On-Chip Debugger\r\n\r> ");

    client.send("io -l 4 0xfd5f8000\n");
    // The length 21 counts the 18 characters of the command, the line end and the zero byte. It
    // must change with the command, and so must the lengths in the checks below.
    EXPECT_EQ(client.receive(), std::string("io -l 4 0xfd5f8000\r\n\0", 21) + "0xfd5f8000: 12345678\r\n\r> ");
    // "\r" and "\n" in separate writes run an extra empty command.
    client.send("nosuch\r");
    // The pause keeps the two writes from reaching the server as one, which would make them a
    // single line end.
    std::this_thread::sleep_for(100ms);
    client.send("\n");
    EXPECT_EQ(client.receive(), std::string("nosuch\r\n\0", 9) + "invalid command name \"nosuch\"\r\n\r> " +
                                    std::string("\r\n\0", 3) + "\r> ");

    // A second server cannot take the port.
    CommandResult second = run_command(sim.bin_dir() / "openocd", {"-r", "hv2200"}, true);
    // The first server still holds the port, so the second must give up with an error and not run
    // beside it.
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.output.find("couldn't bind telnet"), std::string::npos);

    client.send("shutdown\n");
    // No prompt follows this answer, unlike the others, because the server ends after it.
    EXPECT_EQ(client.receive(), std::string("shutdown\r\n\0", 11) + "shutdown command invoked\r\n");
    EXPECT_TRUE(server.wait_for(2s));
}

}  // namespace
}  // namespace lumaro
