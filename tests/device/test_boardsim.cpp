// The simulator speaks as the real peers do; the device and GUI tests and
// users rely on it. Its adbd is checked through the real adb client and
// server, so what these tests expect is what Debian's adb shows for a board.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "device/process.h"
#include "support/adb_server.h"
#include "support/boardsim_fixture.h"

namespace lumaro {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSummary = "/sys/kernel/debug/regulator/regulator_summary";
constexpr const char* kUnauthorized =
    "error: device unauthorized.\n"
    "This adb server's $ADB_VENDOR_KEYS is not set\n"
    "Try 'adb kill-server' if that seems wrong.\n"
    "Otherwise check for a confirmation dialog on your device.\n";

Json patched(const Json& patch) { return BoardSim::profile_with(patch); }

// `adb -s SERIAL shell WORDS...`
ToolRun shell(const BoardSim& sim, std::vector<std::string> words, std::string_view input = {}) {
    words.insert(words.begin(), {"-s", sim.serial(), "shell"});
    return sim.adb(words, input);
}

// Reads a child's output until it holds needle, the output ends or the time is up.
std::string read_until(ChildProcess& child, std::string_view needle, std::chrono::milliseconds limit = 10s) {
    child.set_output_nonblocking();
    std::string all;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (all.find(needle) == std::string::npos && std::chrono::steady_clock::now() < until) {
        std::string piece = child.read_output(4096);
        if (piece.empty()) {
            if (!child.running()) {
                all += child.read_output(4096);
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        all += piece;
    }
    return all;
}

// ---------------------------------------------------------------- adbd

TEST(BoardSimAdbd, AdbDevicesShowsEachBoardInItsState) {
    BoardSim sim(patched({{"boards",
                           {{{"serial", "A"}, {"state", "device"}},
                            {{"serial", "B"}, {"state", "unauthorized"}},
                            {{"serial", "C"}, {"state", "offline"}}}}}));
    ToolRun devices = sim.adb({"devices"});
    EXPECT_EQ(devices.status, 0);
    EXPECT_EQ(devices.out.rfind("List of devices attached\n", 0), 0u) << devices.out;
    EXPECT_EQ(devices.out.substr(devices.out.size() - 2), "\n\n");
    for (auto [i, state] : {std::pair{0, "device"}, {1, "unauthorized"}, {2, "offline"}})
        EXPECT_NE(devices.out.find("\n" + sim.serial(i) + "\t" + state + "\n"), std::string::npos) << devices.out;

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
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"-s", sim.serial(c.board)};
        args.insert(args.end(), c.command.begin(), c.command.end());
        SCOPED_TRACE(args[2] + " on board " + std::to_string(c.board));
        ToolRun r = sim.adb(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    }
    // Without -s the client cannot choose.
    ToolRun r = sim.adb({"shell", "echo"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: more than one device/emulator\n");
}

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
    const std::string value = "ff000010:  a5 00 00 00\n";
    const std::string denied = "open /dev/mem: Permission denied\n";
    const std::string no_io = "/system/bin/sh: io: not found\n";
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
            if (profile.value("shell_v2", true) != v2) continue;
            SCOPED_TRACE(c.name);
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
    ToolRun w = shell(sim, {"io", "-4", "0xfd5f8000", "0x00010001"});
    EXPECT_EQ(w.status, 0);
    EXPECT_EQ(w.out + w.err, "");
    EXPECT_EQ(shell(sim, {"io", "-4", "0xfd8a0070", "0xffffffff"}).status, 0);

    ToolRun r = shell(sim, {"io", "-4", "-l", "8", "0xfd5f8000"});
    EXPECT_EQ(r.out, "fd5f8000:  12345679 00000000\n");
    EXPECT_EQ(shell(sim, {"io -4 -l 4 0xfd8a0070"}).out, "fd8a0070:  00000005\n");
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
        ToolRun r = shell(sim, {}, c.input);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
        EXPECT_FALSE(r.timed_out);
    }
}

TEST(BoardSimAdbd, AdbRootAnswers) {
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
        EXPECT_EQ(AdbServer::instance().state_of(sim.serial()), "device");

        ToolRun io = shell(sim, {"io -l 4 0xff000010"});
        const std::string& text = c.patch.value("shell_v2", true) ? io.err : io.out;
        EXPECT_EQ(text.find("Permission denied") == std::string::npos, c.root_after) << text;
        if (c.root_after) {
            EXPECT_EQ(sim.adb({"-s", sim.serial(), "root"}).out, "adbd is already running as root\n");
        }
    }
}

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
        sim.write_profile(patched({{"summary_format", c.format}}));
        ToolRun r = shell(sim, {"cat", kSummary});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    }
}

TEST(BoardSimAdbd, LateReplyHoldsUpNoOtherCommand) {
    BoardSim sim(patched({{"faults", {{"late_reply_ms", 20000}}}}));
    ChildProcess slow({sim.bin_dir() / "adb", {"-s", sim.serial(), "shell", "io -l 4 0xff000010"}, Stream::Null,
                       Stream::Pipe, Stream::Null});
    ToolRun quick = shell(sim, {"echo", "quick"});
    EXPECT_EQ(quick.out, "quick\n");
    EXPECT_TRUE(slow.running());
}

TEST(BoardSimAdbd, LinkDropsMidSession) {
    for (bool v2 : {true, false}) {
        SCOPED_TRACE(v2 ? "modern board" : "old board");
        BoardSim sim(patched({{"shell_v2", v2}, {"faults", {{"die_after_commands", 2}}}}));
        EXPECT_EQ(shell(sim, {"io -l 4 0xff000010"}).out, "ff000010:  a5 00 00 00\n");

        ChildProcess session({sim.bin_dir() / "adb", {"-s", sim.serial(), "shell"}, Stream::Pipe, Stream::Pipe,
                              Stream::Null});
        session.write_input("io -l 4 0xfd5f8000\n");
        EXPECT_NE(read_until(session, "34 12").find("fd5f8000:  78 56 34 12"), std::string::npos);
        // The third command takes the board away: the client ends without a reply.
        session.write_input("io -l 4 0xff000010\n");
        EXPECT_EQ(read_until(session, "a5").find("a5"), std::string::npos);
        ASSERT_TRUE(session.wait_for(10s));
        // adb 29 ends with 0 when the stream closes without an exit status.
        EXPECT_EQ(*session.exit_status(), 0);

        ToolRun after = shell(sim, {"io -l 4 0xff000010"});
        EXPECT_EQ(after.status, 1);
        EXPECT_EQ(after.err, "error: device offline\n");
        EXPECT_FALSE(after.timed_out);
    }
}

TEST(BoardSimAdbd, BoardListensOnLoopbackAndPrintsItsPort) {
    BoardSim sim;
    const std::string serial = sim.serial();
    ASSERT_EQ(serial.rfind("127.0.0.1:", 0), 0u);
    // A second board on the same port cannot start.
    ToolRun second = run_tool(LUMARO_BOARDSIM, {"adbd", "--profile", (sim.bin_dir() / "board.json").string(), "--port",
                                                serial.substr(serial.find(':') + 1)});
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.err.find("cannot listen on 127.0.0.1:"), std::string::npos) << second.err;
}

// ---------------------------------------------------------------- the imitated client

TEST(BoardSimImitated, AdbDevicesPrintsExactlyWhatAdbPrints) {
    Json p = BoardSim::default_profile();
    p["boards"] = Json::parse(R"([{"serial": "S1", "state": "device"}, {"serial": "S2", "state": "offline"}])");
    BoardSim sim(p, BoardSim::Client::Imitated);
    ToolRun r = sim.adb({"devices"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "List of devices attached\nS1\tdevice\nS2\toffline\n\n");
    EXPECT_EQ(r.err, "* daemon not running; starting now at tcp:5037\n* daemon started successfully\n");

    r = sim.adb({"shell", "io"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: more than one device/emulator\n");
    r = sim.adb({"-s", "S9", "root"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: device 'S9' not found\n");
}

TEST(BoardSimImitated, OldBoardTerminalEchoesAndPrompts) {
    BoardSim sim(patched({{"terminal", true}}), BoardSim::Client::Imitated);
    ToolRun r = sim.adb({"shell"}, "io -l 4 0xff000010\nnosuch\nexit\n");
    EXPECT_EQ(r.out,
              "# io -l 4 0xff000010\r\nff000010:  a5 00 00 00\r\n# nosuch\r\n"
              "/system/bin/sh: nosuch: not found\r\n127|# exit\r\n");
    EXPECT_EQ(r.status, 127);
}

// ---------------------------------------------------------------- the debugger server

// A raw TCP client that reads whatever arrives within a short pause.
class RawClient {
public:
    explicit RawClient(uint16_t port) : _fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < 50 && ::connect(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0; ++i)
            std::this_thread::sleep_for(50ms);
    }
    ~RawClient() { ::close(_fd); }
    void send(std::string_view text) { ::send(_fd, text.data(), text.size(), MSG_NOSIGNAL); }
    std::string receive() {
        std::string all;
        pollfd p{_fd, POLLIN, 0};
        while (::poll(&p, 1, 300) > 0) {
            char buffer[4096];
            ssize_t n = ::recv(_fd, buffer, sizeof buffer, 0);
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
    p["ocd_port"] = BoardSim::free_port();
    BoardSim sim(p, BoardSim::Client::Imitated);
    ChildProcess server({sim.bin_dir() / "openocd", {"-r", "hv2200"}, Stream::Pipe, Stream::Null, Stream::Null});
    RawClient client(sim.ocd_port());
    EXPECT_EQ(client.receive(), "\xff\xfb\x03\xff\xfb\x01\xff\xfd\x03\xff\xfe\x01Open On-Chip Debugger\r\n\r> ");

    client.send("io -l 4 0xfd5f8000\n");
    EXPECT_EQ(client.receive(), std::string("io -l 4 0xfd5f8000\r\n\0", 21) + "0xfd5f8000: 12345678\r\n\r> ");
    // "\r" and "\n" in separate writes run an extra empty command.
    client.send("nosuch\r");
    std::this_thread::sleep_for(100ms);
    client.send("\n");
    EXPECT_EQ(client.receive(), std::string("nosuch\r\n\0", 9) + "invalid command name \"nosuch\"\r\n\r> " +
                                    std::string("\r\n\0", 3) + "\r> ");

    // A second server cannot take the port.
    CommandResult second = run_command(sim.bin_dir() / "openocd", {"-r", "hv2200"}, true);
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.output.find("couldn't bind telnet"), std::string::npos);

    client.send("shutdown\n");
    EXPECT_EQ(client.receive(), std::string("shutdown\r\n\0", 11) + "shutdown command invoked\r\n");
    EXPECT_TRUE(server.wait_for(2s));
}

}  // namespace
}  // namespace lumaro
