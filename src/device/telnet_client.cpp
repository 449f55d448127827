/*
 * Carries bytes between the socket and the telnet stream. What arrives goes through _stream, which
 * adds to _text and puts refusals into _output, and flush_output sends these before more is read.
 * The read methods hand out _text first and throw for a closed connection only once it is empty.
 */
#include "device/telnet_client.h"

#include <stdexcept>
#include <utility>

namespace lumaro {

TelnetClient::TelnetClient(const std::string& host, uint16_t port,
                           std::optional<std::chrono::milliseconds> connect_limit)
    : _socket(host, port, connect_limit) {}

TelnetClient::~TelnetClient() = default;

void TelnetClient::flush_output() {
    // What could not be sent is gone either way: the link is broken.
    std::string pending = std::exchange(_output, {});
    _socket.send_all(pending);
}

void TelnetClient::send(std::string_view text) {
    _stream.send(text);
    flush_output();
}

void TelnetClient::receive(bool wait) {
    char buffer[4096];
    while (!_closed) {
        // No value means nothing is waiting; zero bytes mean the other end has closed.
        std::optional<size_t> n = _socket.receive(buffer, sizeof buffer, wait);
        if (!n) return;
        if (*n == 0) {
            _closed = true;
            return;
        }
        _stream.receive(std::string_view(buffer, *n));
        flush_output();
        wait = false;  // take the rest that is waiting, then return
    }
}

std::string TelnetClient::read_available() {
    receive(false);
    if (_text.empty() && _closed) throw std::runtime_error("telnet connection closed");
    return std::exchange(_text, {});
}

std::string TelnetClient::read_some(std::optional<std::chrono::milliseconds> limit) {
    receive(false);
    // Text already held, or a closed connection, skips the wait.
    if (_text.empty() && !_closed && _socket.wait_readable(limit)) receive(false);
    return read_available();
}

std::string TelnetClient::read_until(std::string_view marker) {
    for (;;) {
        // The search covers all held text each time, so a marker split between two receives is
        // still found. Text after it stays for the next read.
        size_t at = _text.find(marker);
        if (at != std::string::npos) {
            std::string head = _text.substr(0, at + marker.size());
            _text.erase(0, at + marker.size());
            return head;
        }
        if (_closed) {
            if (_text.empty()) throw std::runtime_error("telnet connection closed");
            return std::exchange(_text, {});
        }
        receive(true);
    }
}

}  // namespace lumaro
