// Child processes and what the system tells about them, against a real child
// program (test_child.cpp) started through real pipes. Written against the
// host-neutral interface: nothing here asks which system it runs on, beyond
// where the child program lives.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "device/process.h"
#include "device/process_info.h"

namespace lumaro {
namespace {

using namespace std::chrono_literals;

// Far longer than any of these children needs: a loaded machine under wine
// may take seconds to start a process. The tests wait for events; this only
// keeps a broken one from hanging.
constexpr auto kPatience = 30s;

std::filesystem::path own_folder() {
#ifdef _WIN32
    wchar_t path[MAX_PATH];
    DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(std::wstring(path, n)).parent_path();
#else
    return std::filesystem::canonical("/proc/self/exe").parent_path();
#endif
}

std::filesystem::path child_program() {
#ifdef _WIN32
    return own_folder() / "lumaro_test_child.exe";
#else
    return own_folder() / "lumaro_test_child";
#endif
}

ProcessOptions child(std::vector<std::string> args, Stream in = Stream::Null, Stream err = Stream::Null) {
    return ProcessOptions{child_program(), std::move(args), in, Stream::Pipe, err};
}

// Reads standard output until it holds want or ends.
std::string read_until(ChildProcess& process, const std::string& want) {
    std::string got;
    while (got.find(want) == std::string::npos) {
        if (!process.wait_output(kPatience)) break;
        std::string piece = process.read_output(1024);
        if (piece.empty() && !process.running()) {
            // The last bytes may still sit in the pipe.
            while (!(piece = process.read_output(1024)).empty()) got += piece;
            break;
        }
        got += piece;
    }
    return got;
}

TEST(ChildProcess, EchoAnswersEachLineWhileItRuns) {
    ChildProcess echo(child({"echo"}, Stream::Pipe));
    echo.set_output_nonblocking();
    for (std::string line : {"io -l 4 0xff000010\n", "second line\n"}) {
        echo.write_input(line);
        EXPECT_EQ(read_until(echo, line), line);
    }
    EXPECT_TRUE(echo.running());
    // Closing its input is what ends it.
    echo.close_input();
    EXPECT_EQ(echo.wait(), 0);
    EXPECT_EQ(echo.exit_status(), 0);
}

TEST(ChildProcess, NonBlockingReadOfASilentChildGivesNothing) {
    ChildProcess stuck(child({"stuck"}, Stream::Pipe));
    stuck.set_output_nonblocking();
    EXPECT_EQ(stuck.read_output(1024), "");
    EXPECT_TRUE(stuck.running());
}

TEST(ChildProcess, StuckChildOutlastsItsWaitAndIsKilled) {
    ChildProcess stuck(child({"stuck"}));
    EXPECT_FALSE(stuck.wait_for(50ms));
    EXPECT_TRUE(stuck.running());
    const ProcessId pid = stuck.pid();
    EXPECT_TRUE(process_start_time(pid).has_value());
    stuck.kill();
    EXPECT_FALSE(stuck.running());
    ASSERT_TRUE(stuck.exit_status().has_value());
    EXPECT_NE(*stuck.exit_status(), 0);
    EXPECT_EQ(process_command_line(pid), std::nullopt);
    // Killing it again, or an ended process, is no failure.
    stuck.kill();
}

TEST(ChildProcess, ExitStatusReachesTheCaller) {
    for (int status : {0, 1, 3, 127, 255}) {
        SCOPED_TRACE(status);
        CommandResult r = run_command(child_program(), {"exit", std::to_string(status)}, false, kPatience);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, status);
        EXPECT_EQ(r.output, "out\n");
    }
}

TEST(ChildProcess, ErrorOutputIsMergedPipedOrDropped) {
    CommandResult merged = run_command(child_program(), {"exit", "0"}, true, kPatience);
    EXPECT_EQ(merged.output, "out\nerr\n");

    ChildProcess piped(child({"exit", "4"}, Stream::Null, Stream::Pipe));
    EXPECT_EQ(piped.read_output_to_end(), "out\n");
    std::string err;
    while (piped.wait_error(kPatience)) {
        std::string piece = piped.read_error(1024);
        if (piece.empty()) break;
        err += piece;
    }
    EXPECT_EQ(err, "err\n");
    EXPECT_EQ(piped.wait(), 4);
}

// The bytes a child prints arrive as they are: no text-mode translation of
// line ends in either direction.
TEST(ChildProcess, CrlfOutputArrivesUnchanged) {
    CommandResult r = run_command(child_program(), {"crlf"}, false, kPatience);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "one\r\ntwo\r\n");

    ChildProcess echo(child({"echo"}, Stream::Pipe));
    echo.write_input("a\r\nb\n");
    echo.close_input();
    EXPECT_EQ(echo.read_output_to_end(), "a\r\nb\n");
}

// Each argument reaches the child as one, whatever blanks, quotes and
// backslashes it holds (Windows passes one command line that the child's
// runtime splits again).
TEST(ChildProcess, ArgumentsArriveWhole) {
    const std::vector<std::string> args = {
        "plain",       "two words", "",          "quote\"inside", "trailing\\", "back\\\\slashes",
        "\\\"mixed\\", "tab\there", "0xff000010", "-r",
    };
    std::vector<std::string> command{"args"};
    command.insert(command.end(), args.begin(), args.end());
    CommandResult r = run_command(child_program(), command, false, kPatience);
    std::string want;
    for (const std::string& a : args) want += "<" + a + ">\n";
    EXPECT_EQ(r.output, want);
}

TEST(ChildProcess, MissingProgramFailsWithTheSystemsText) {
    const auto missing = own_folder() / "no_such_program.exe";
    try {
        ChildProcess never({missing, {}, Stream::Null, Stream::Pipe, Stream::Null});
        FAIL() << "started a program that does not exist";
    } catch (const std::system_error& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("cannot start"), std::string::npos) << what;
        EXPECT_NE(what.find("no_such_program"), std::string::npos) << what;
        // The system's own words follow the program's name.
        EXPECT_GT(what.size(), what.find("no_such_program.exe") + std::string("no_such_program.exe: ").size())
            << what;
    }
}

TEST(ChildProcess, WritingToAnEndedChildFails) {
    ChildProcess ended(child({"exit", "0"}, Stream::Pipe));
    EXPECT_EQ(ended.wait(), 0);
    EXPECT_THROW(
        {
            // The first write may still fit the pipe before its end is seen.
            for (int i = 0; i < 1000; ++i) ended.write_input(std::string(4096, 'x'));
        },
        std::system_error);
}

TEST(ProcessInfo, NamesAndEndsAProcessThatIsNotOurChildObject) {
    ChildProcess stuck(child({"stuck"}));
    const ProcessId pid = stuck.pid();
    auto line = process_command_line(pid);
    ASSERT_TRUE(line.has_value());
    EXPECT_NE(line->find("lumaro_test_child"), std::string::npos) << *line;

    auto started = process_start_time(pid);
    ASSERT_TRUE(started.has_value());
    // The same process gives the same start, every time.
    EXPECT_EQ(process_start_time(pid), started);

    EXPECT_TRUE(kill_process(pid, kPatience));
    EXPECT_EQ(process_command_line(pid), std::nullopt);
    EXPECT_EQ(process_start_time(pid), std::nullopt);
    // Already gone: nothing to do, and no failure.
    EXPECT_TRUE(kill_process(pid, kPatience));
    EXPECT_FALSE(stuck.running());
}

#ifdef _WIN32
using Socket = SOCKET;
ProcessId own_id() { return ::GetCurrentProcessId(); }
void close_socket(Socket s) { ::closesocket(s); }
#else
using Socket = int;
ProcessId own_id() { return ::getpid(); }
void close_socket(Socket s) { ::close(s); }
#endif

// A TCP socket of ours listening on a loopback port the system picks.
struct Listener {
    Socket socket;
    uint16_t port = 0;
    bool open = true;
    Listener() {
#ifdef _WIN32
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
#endif
        socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(socket, 1), 0);
        socklen_t size = sizeof address;
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
    }
    ~Listener() {
        if (open) close_socket(socket);
#ifdef _WIN32
        ::WSACleanup();
#endif
    }
};

// How Connect tells our debugger server from another program on its port.
TEST(ProcessInfo, TellsWhoListensOnAPort) {
    Listener ours;
    ASSERT_NE(ours.port, 0);
    // Wine does not tell the owner of a socket (none); Linux and Windows do.
    // Either way it must never say "not ours" of our own socket: Connect
    // would take its own server for a stranger.
    const std::optional<bool> own = process_listens_on(own_id(), ours.port);
    EXPECT_NE(own, false);
    ChildProcess stuck(child({"stuck"}));
    EXPECT_NE(process_listens_on(stuck.pid(), ours.port), true);
    if (own) {
        EXPECT_EQ(process_listens_on(stuck.pid(), ours.port), false);
    }
    // Once it is closed, nobody listens there.
    close_socket(ours.socket);
    ours.open = false;
    EXPECT_EQ(process_listens_on(own_id(), ours.port), std::nullopt);
}

}  // namespace
}  // namespace lumaro
