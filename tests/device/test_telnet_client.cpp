// The telnet client against a loopback server that sends option requests and
// text split at awkward places.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "device/telnet_client.h"

namespace lumaro {
namespace {

using namespace std::chrono_literals;

// One accepted connection on a free loopback port.
class LoopbackServer {
public:
    LoopbackServer() : _listener(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(_listener, 1);
        ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length);
        _port = ntohs(address.sin_port);
    }
    ~LoopbackServer() {
        if (_client >= 0) ::close(_client);
        ::close(_listener);
    }
    uint16_t port() const { return _port; }
    void accept() { _client = ::accept(_listener, nullptr, nullptr); }
    void send(std::string_view bytes) {
        ::send(_client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        std::this_thread::sleep_for(20ms);  // let each piece arrive on its own
    }
    std::string receive() {
        std::string all;
        pollfd p{_client, POLLIN, 0};
        while (::poll(&p, 1, 200) > 0) {
            char buffer[256];
            ssize_t n = ::recv(_client, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            all.append(buffer, static_cast<size_t>(n));
        }
        return all;
    }
    void close() {
        ::close(_client);
        _client = -1;
    }

private:
    int _listener;
    int _client = -1;
    uint16_t _port = 0;
};

TEST(TelnetClient, RefusesEveryOptionAndStripsControlSequences) {
    LoopbackServer server;
    TelnetClient client("127.0.0.1", server.port());
    server.accept();

    // WILL SGA, WILL ECHO, DO SGA, DONT ECHO, with one request split in two.
    server.send("\xff\xfb\x03\xff\xfb");
    server.send("\x01\xff\xfd\x03\xff\xfe\x01Open On-Chip Debugger\r\n\r> ");
    EXPECT_EQ(client.read_until("> "), "Open On-Chip Debugger\r\n\r> ");
    // DONT SGA, DONT ECHO, WONT SGA; nothing for what is already off.
    EXPECT_EQ(server.receive(), "\xff\xfe\x03\xff\xfe\x01\xff\xfc\x03");

    // Echo, the NUL after the line break, and a prompt split over two pieces.
    client.send("halt\n");
    EXPECT_EQ(server.receive(), "halt\n");
    server.send(std::string("halt\r\n\0target halted\r\n\r", 23));
    server.send("> ");
    EXPECT_EQ(client.read_until("> "), "halt\r\ntarget halted\r\n\r> ");
    EXPECT_EQ(client.read_available(), "");

    server.send("left over");
    server.close();
    // At the end of the connection, what is left comes without its marker.
    EXPECT_EQ(client.read_until("> "), "left over");
    EXPECT_THROW(client.read_available(), std::runtime_error);
    EXPECT_THROW(client.read_until("> "), std::runtime_error);
}

TEST(TelnetClient, ConnectionRefusedCarriesTheSystemText) {
    uint16_t port;
    {
        LoopbackServer gone;
        port = gone.port();
    }
    try {
        TelnetClient client("127.0.0.1", port);
        FAIL() << "connected to a closed port";
    } catch (const std::system_error& e) {
        EXPECT_NE(std::string(e.what()).find("Connection refused"), std::string::npos);
    }
}

}  // namespace
}  // namespace lumaro
