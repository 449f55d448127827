#include "device/shell_frame.h"

#include <fmt/format.h>

namespace lumaro {

namespace {

constexpr std::string_view kTokenStem = "lumaro_end_";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string ShellFrames::frame(std::string_view command) {
    _token = fmt::format("{}{}", kTokenStem, ++_count);
    return fmt::format("{} 2>&1; echo {} $?", command, _token);
}

std::optional<FramedReply> take_framed_reply(std::string& received, std::string_view token) {
    for (size_t at = received.find(token); at != std::string::npos; at = received.find(token, at + 1)) {
        // "lumaro_end_1" is also the start of "lumaro_end_12".
        if (at > 0 && (is_digit(received[at - 1]) || received[at - 1] == '_')) continue;
        size_t pos = at + token.size();
        if (pos >= received.size() || received[pos] != ' ') continue;
        ++pos;
        size_t digits = pos;
        while (pos < received.size() && is_digit(received[pos])) ++pos;
        if (pos == digits || pos - digits > 3) continue;
        // Only a whole line: the status may still be arriving digit by digit.
        if (pos == received.size()) return std::nullopt;
        if (received[pos] != '\r' && received[pos] != '\n') continue;
        FramedReply reply;
        reply.body = received.substr(0, at);
        for (size_t i = digits; i < pos; ++i) reply.status = reply.status * 10 + (received[i] - '0');
        if (received[pos] == '\r') ++pos;
        if (pos < received.size() && received[pos] == '\n') ++pos;
        received.erase(0, pos);
        return reply;
    }
    return std::nullopt;
}

}  // namespace lumaro
