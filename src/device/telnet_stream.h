#pragma once
// The telnet layer of the debugger server link without its socket: bytes
// received go in, text and the bytes to send back come out. Every option the
// server offers or asks for is refused; control sequences, and the NUL bytes
// that follow line ends, are no text.
#include <string>
#include <string_view>

struct telnet_t;
union telnet_event_t;

namespace lumaro {

class TelnetStream {
public:
    TelnetStream();
    ~TelnetStream();
    TelnetStream(const TelnetStream&) = delete;
    TelnetStream& operator=(const TelnetStream&) = delete;

    // Takes received bytes. Throws std::runtime_error when they break the
    // telnet framing.
    void receive(std::string_view bytes);
    // Queues text to send, escaped as telnet needs.
    void send(std::string_view text);

    // Received text not yet taken.
    std::string& text() { return _text; }
    // Bytes to send (our refusals, escaped text); the caller empties it once sent.
    std::string& output() { return _output; }

private:
    static void on_event(telnet_t* telnet, telnet_event_t* event, void* self);

    telnet_t* _telnet = nullptr;
    std::string _text;
    std::string _output;
    std::string _error;
};

}  // namespace lumaro
