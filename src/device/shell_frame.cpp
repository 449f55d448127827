#include "device/shell_frame.h"

#include <algorithm>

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
        // What stands before the token does not matter: output without a
        // final line end runs straight into the marker. What follows does:
        // "lumaro_end_1" is also the start of "lumaro_end_12".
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

std::string_view reply_output(std::string_view body, std::string_view token) {
    const size_t echo = body.find(token);
    if (echo == std::string_view::npos) return body;
    const size_t end = body.find('\n', echo);
    if (end == std::string_view::npos) return {};
    std::string_view output = body.substr(end + 1);
    // Some terminals print the prompt only once the next line has come, so
    // it stands in front of the output: "1|hv2200_evb:/ # ". A prompt is
    // short, ends in "# " or "$ ", and holds no blank but the one before
    // that sign, no comma and no NUL.
    constexpr size_t kLongestPrompt = 80;
    const std::string_view head = output.substr(0, std::min(output.size(), kLongestPrompt));
    const size_t sign = head.find_first_of("#$");
    if (sign == std::string_view::npos || sign + 1 >= head.size() || head[sign + 1] != ' ') return output;
    std::string_view prompt = head.substr(0, sign);
    if (prompt.ends_with(' ')) prompt.remove_suffix(1);
    if (prompt.find_first_of(" ,\t\r\n", 0) != std::string_view::npos || prompt.find('\0') != std::string_view::npos)
        return output;
    return output.substr(sign + 2);
}

}  // namespace lumaro
