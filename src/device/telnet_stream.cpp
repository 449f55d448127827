#include "device/telnet_stream.h"

#include <stdexcept>
#include <utility>

#include <libtelnet.h>

namespace lumaro {

namespace {
// An empty option table: libtelnet answers every WILL with DONT and every DO with WONT.
const telnet_telopt_t kNoOptions[] = {{-1, 0, 0}};
}  // namespace

TelnetStream::TelnetStream() {
    _telnet = telnet_init(kNoOptions, &TelnetStream::on_event, 0, this);
    if (!_telnet) throw std::runtime_error("telnet_init failed");
}

TelnetStream::~TelnetStream() { telnet_free(_telnet); }

void TelnetStream::on_event(telnet_t*, telnet_event_t* event, void* self) {
    auto* stream = static_cast<TelnetStream*>(self);
    switch (event->type) {
    case TELNET_EV_DATA:
        // The server ends its line breaks with a NUL byte; it is no text.
        for (size_t i = 0; i < event->data.size; ++i)
            if (event->data.buffer[i] != '\0') stream->_text.push_back(event->data.buffer[i]);
        break;
    case TELNET_EV_SEND:
        stream->_output.append(event->data.buffer, event->data.size);
        break;
    case TELNET_EV_ERROR:
        stream->_error = event->error.msg ? event->error.msg : "telnet error";
        break;
    default:
        break;  // option events: libtelnet has already refused them
    }
}

void TelnetStream::receive(std::string_view bytes) {
    telnet_recv(_telnet, bytes.data(), bytes.size());
    if (!_error.empty()) throw std::runtime_error(std::exchange(_error, {}));
}

void TelnetStream::send(std::string_view text) { telnet_send(_telnet, text.data(), text.size()); }

}  // namespace lumaro
