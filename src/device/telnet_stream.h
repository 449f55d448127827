#pragma once
// The telnet layer of the debugger server link without its socket: bytes
// received go in, text and the bytes to send back come out. Every option the
// server offers or asks for is refused; control sequences, and the NUL bytes
// that follow line ends, are no text. The same code serves every host, so it
// needs no library that only some of them have.
#include <cstdint>
#include <string>
#include <string_view>

namespace lumaro {

class TelnetStream {
public:
    // Takes received bytes, split anywhere. Never fails: a sequence that
    // breaks the rules is dropped as the telnet standard's receivers do.
    void receive(std::string_view bytes);
    // Queues text to send, escaped as telnet needs.
    void send(std::string_view text);

    // Received text not yet taken.
    std::string& text() { return _text; }
    // Bytes to send (our refusals, escaped text); the caller empties it once sent.
    std::string& output() { return _output; }

private:
    enum class State : uint8_t {
        Text,           // plain text
        Command,        // after IAC
        Option,         // after IAC WILL/WONT/DO/DONT: the option byte comes
        SubOption,      // after IAC SB: the option byte comes
        SubData,        // inside a subnegotiation
        SubCommand,     // IAC inside a subnegotiation
    };

    void command(unsigned char byte);
    void option(unsigned char byte);

    State _state = State::Text;
    unsigned char _verb = 0;  // the WILL/WONT/DO/DONT an option byte belongs to
    std::string _text;
    std::string _output;
};

}  // namespace lumaro
