#pragma once
// A telnet client for the debugger server: refuses every option the server
// offers or asks for and hands back the received text with telnet control
// sequences (and the NUL bytes that follow line ends) removed.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "device/socket.h"
#include "device/telnet_stream.h"

namespace lumaro {

class TelnetClient {
public:
    // Connects to host:port, with no time limit unless one is given. Throws
    // std::system_error (for example "Connection refused", or "Connection
    // timed out" when the limit passed).
    TelnetClient(const std::string& host, uint16_t port,
                 std::optional<std::chrono::milliseconds> connect_limit = std::nullopt);
    ~TelnetClient();
    TelnetClient(const TelnetClient&) = delete;
    TelnetClient& operator=(const TelnetClient&) = delete;

    // Sends text in one write. Throws std::system_error.
    void send(std::string_view text);

    // All received text that is waiting now, without waiting for more.
    // Throws std::runtime_error("telnet connection closed") when the
    // connection has ended and nothing is left.
    std::string read_available();

    // The received text that is waiting; when none is, waits for some, at most
    // limit (none: without limit). Empty when the time passed. Throws as
    // read_available does at the end of the connection.
    std::string read_some(std::optional<std::chrono::milliseconds> limit);

    // Waits (without limit) until marker has arrived and gives the text up to
    // and including it; at the end of the connection gives what is left, or
    // throws as read_available does when nothing is.
    std::string read_until(std::string_view marker);

private:
    // Receives what the socket holds; waits for something first when wait is true.
    void receive(bool wait);
    void flush_output();

    Socket _socket;
    TelnetStream _stream;
    std::string& _text = _stream.text();      // received text not yet handed out
    std::string& _output = _stream.output();  // bytes to send (our refusals, escaped data)
    bool _closed = false;
};

}  // namespace lumaro
