#include "device/telnet_stream.h"

namespace lumaro {

namespace {
// The telnet command bytes this link meets (RFC 854, 855).
constexpr unsigned char kIac = 255;
constexpr unsigned char kDont = 254;
constexpr unsigned char kDo = 253;
constexpr unsigned char kWont = 252;
constexpr unsigned char kWill = 251;
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;
}  // namespace

void TelnetStream::receive(std::string_view bytes) {
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        switch (_state) {
        case State::Text:
            if (byte == kIac)
                _state = State::Command;
            else if (byte != '\0')  // the server ends its line breaks with a NUL byte; it is no text
                _text.push_back(c);
            break;
        case State::Command:
            command(byte);
            break;
        case State::Option:
            option(byte);
            _state = State::Text;
            break;
        case State::SubOption:
            _state = State::SubData;
            break;
        case State::SubData:
            // Nothing is negotiated, so no subnegotiation concerns us.
            if (byte == kIac) _state = State::SubCommand;
            break;
        case State::SubCommand:
            if (byte == kSe)
                _state = State::Text;
            else if (byte == kIac)
                _state = State::SubData;  // an escaped 255 of the subnegotiation
            else
                command(byte);  // IAC SE went missing: the subnegotiation has ended
            break;
        }
    }
}

void TelnetStream::command(unsigned char byte) {
    switch (byte) {
    case kIac:
        _text.push_back(static_cast<char>(kIac));  // an escaped 255 of the text
        _state = State::Text;
        break;
    case kWill:
    case kWont:
    case kDo:
    case kDont:
        _verb = byte;
        _state = State::Option;
        break;
    case kSb:
        _state = State::SubOption;
        break;
    default:
        _state = State::Text;  // NOP, GA, AYT and the like ask nothing of us
        break;
    }
}

void TelnetStream::option(unsigned char byte) {
    // Every option stays off on both sides: an offer is declined, a request
    // refused, and a notice that one is off needs no answer.
    const char* refusal = nullptr;
    if (_verb == kWill)
        refusal = "\xff\xfe";  // IAC DONT
    else if (_verb == kDo)
        refusal = "\xff\xfc";  // IAC WONT
    if (!refusal) return;
    _output += refusal;
    _output.push_back(static_cast<char>(byte));
}

void TelnetStream::send(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) == kIac) _output.push_back(c);
        _output.push_back(c);
    }
}

}  // namespace lumaro
