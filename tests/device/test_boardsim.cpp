// The simulator speaks as the real peers do; the GUI tests and users rely on it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "device/process.h"
#include "support/boardsim_fixture.h"

namespace lumaro {
namespace {

using namespace std::chrono_literals;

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

TEST(BoardSim, AdbDevicesPrintsExactlyWhatAdbPrints) {
    Json p = BoardSim::default_profile();
    p["boards"] = Json::parse(R"([{"serial": "S1", "state": "device"}, {"serial": "S2", "state": "offline"}])");
    BoardSim sim(p);
    CommandResult r = run_command(sim.bin_dir() / "adb", {"devices"}, false);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "List of devices attached\nS1\tdevice\nS2\toffline\n\n");

    r = run_command(sim.bin_dir() / "adb", {"shell", "io"}, true);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "error: more than one device/emulator\n");
    r = run_command(sim.bin_dir() / "adb", {"-s", "S9", "root"}, true);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "error: device 'S9' not found\n");
}

TEST(BoardSim, OldBoardTerminalEchoesAndPrompts) {
    Json p = BoardSim::default_profile();
    p["terminal"] = true;
    BoardSim sim(p);
    ChildProcess shell({sim.bin_dir() / "adb", {"shell"}, Stream::Pipe, Stream::Pipe, Stream::Null});
    shell.write_input("io -l 4 0xff000010\nnosuch\nexit\n");
    EXPECT_EQ(shell.read_output_to_end(),
              "# io -l 4 0xff000010\r\nff000010:  a5 00 00 00\r\n# nosuch\r\n"
              "/system/bin/sh: nosuch: not found\r\n127|# exit\r\n");
    EXPECT_EQ(shell.wait(), 127);
}

TEST(BoardSim, DebuggerServerTalksTelnet) {
    Json p = BoardSim::default_profile();
    p["ocd_port"] = BoardSim::free_port();
    BoardSim sim(p);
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
