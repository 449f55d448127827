/*
 * Turns register accesses into command lines for the server and picks results, errors, ports and
 * target names out of the text it sends back. The functions keep no state: the caller owns the
 * growing receive buffer and passes it in again as more arrives. An answer is framed by two
 * helpers, one finding the end of the command's echo and one the next prompt; the text between
 * them then goes to the value and error readers. The remaining functions scan start-up output, a
 * configuration or a `targets` table line by line.
 */
#include "device/ocd_commands.h"

#include <fmt/format.h>

#include "device/io_command.h"
#include "device/text.h"
#include "model/ascii.h"

namespace lumaro {

namespace {

constexpr std::string_view kErrorMark = "Error:";

// An "Error:" that carries a message. After one failed Tcl procedure the
// server repeats the stale location with an empty message ("x.cfg:24: Error: ")
// on later failures; that line says nothing.
bool is_error_line(std::string_view line) {
    // Only the text after the first mark counts, so "x.cfg:24: Error: " leaves a blank rest and is
    // passed over.
    size_t at = line.find(kErrorMark);
    return at != std::string_view::npos && !trim(line.substr(at + kErrorMark.size())).empty();
}

bool is_unknown_command(std::string_view line) { return line.find("invalid command name") != std::string_view::npos; }

// Where the prompt starts: "> " at the start of a line (the server puts "\r"
// before it).
size_t find_prompt(std::string_view text, size_t from) {
    // A "> " in the middle of a line, as in "a -> b", belongs to the output and must not end the
    // answer early.
    for (size_t at = text.find("> ", from); at != std::string_view::npos; at = text.find("> ", at + 1))
        if (at == 0 || text[at - 1] == '\r' || text[at - 1] == '\n') return at;
    return std::string_view::npos;
}

// The position just after the echo line of command, npos when it is not there.
size_t after_echo(std::string_view received, std::string_view command) {
    // The command must be followed by a line end. This rejects a longer command that merely begins
    // with the same text, and an echo still arriving; the search then goes on to the next
    // occurrence.
    for (size_t at = received.find(command); at != std::string_view::npos; at = received.find(command, at + 1)) {
        size_t end = at + command.size();
        if (end < received.size() && (received[end] == '\r' || received[end] == '\n')) {
            // "\r\n" is one line end: stepping over both keeps the "\n" out of the answer.
            if (received[end] == '\r' && end + 1 < received.size() && received[end + 1] == '\n') ++end;
            return end + 1;
        }
    }
    return std::string_view::npos;
}

}  // namespace

std::string ocd_read_command(OcdDialect dialect, uint32_t address, unsigned length) {
    if (dialect == OcdDialect::Bundled) return io_read_command(address, length);
    // Length 3 has no command of its own, so a whole word is read and ocd_read_value cuts it down.
    const char* command = length == 1 ? "mdb" : length == 2 ? "mdh" : "mdw";
    return fmt::format("{} 0x{:08x}", command, address);
}

std::vector<std::string> ocd_write_commands(OcdDialect dialect, uint32_t address, uint64_t value, unsigned width) {
    if (dialect == OcdDialect::Bundled) return io_write_commands(address, value, width);
    auto word = [](uint32_t at, uint32_t v) { return fmt::format("mww 0x{:08x} 0x{:08x}", at, v); };
    if (width == 4) return {word(address, static_cast<uint32_t>(value))};
    // Width 8 with 0x1122334455667788 at 0x1000 gives "mww 0x00001000 0x55667788", then "mww
    // 0x00001004 0x11223344". The caller sends them in this order.
    return {word(address, static_cast<uint32_t>(value)), word(address + 4, static_cast<uint32_t>(value >> 32))};
}

// The result is a view into received, so copy it before that buffer is changed or erased.
std::string_view ocd_answer(std::string_view received, std::string_view command) {
    size_t start = after_echo(received, command);
    if (start == std::string_view::npos) return {};
    size_t prompt = find_prompt(received, start);
    std::string_view answer = received.substr(start, prompt == std::string_view::npos ? std::string_view::npos
                                                                                      : prompt - start);
    return trim_right(answer);
}

bool ocd_answer_complete(std::string_view received, std::string_view command) {
    return ocd_answer_end(received, command).has_value();
}

std::optional<size_t> ocd_answer_end(std::string_view received, std::string_view command) {
    size_t start = after_echo(received, command);
    if (start == std::string_view::npos) return std::nullopt;
    size_t prompt = find_prompt(received, start);
    if (prompt == std::string_view::npos) return std::nullopt;
    // The 2 is the length of "> ". For "halt\r\n> " the echo ends at 6, the prompt starts there
    // too, and the result is 8: the caller can erase that much and leave the next answer intact.
    return prompt + 2;
}

std::optional<uint64_t> ocd_read_value(OcdDialect dialect, std::string_view answer, uint32_t address,
                                       unsigned length) {
    if (dialect == OcdDialect::Bundled) {
        std::optional<std::string> digits = io_reply_digits(answer, address);
        // The server prints the word most significant byte first.
        if (!digits) return std::nullopt;
        return parse_io_digits(*digits, length);
    }
    // "0xf41a0000: 00001234 ": the first item after the address is ours.
    const std::string key = fmt::format("0x{:08x}:", address);
    for (std::string_view line : split_lines(answer)) {
        line = trim(line);
        if (!line.starts_with(key)) continue;
        std::string_view items = trim(line.substr(key.size()));
        std::string_view first = items.substr(0, items.find(' '));
        uint64_t value = parse_io_digits(first, 4);
        // For three bytes the low 24 bits of the word are kept: 0xAB123456 becomes 0x123456.
        return length == 3 ? value & 0xFFFFFF : value;
    }
    return std::nullopt;
}

std::optional<std::string> ocd_error_line(std::string_view answer) {
    for (std::string_view line : split_lines(answer)) {
        line = trim(line);
        if (is_error_line(line) || is_unknown_command(line)) return std::string(line);
    }
    return std::nullopt;
}

std::string ocd_failure_detail(std::string_view answer) {
    if (auto error = ocd_error_line(answer)) return *error;
    for (std::string_view line : split_lines(answer))
        if (!trim(line).empty()) return std::string(trim(line));
    return {};
}

std::optional<std::string> ocd_halt_failure(std::string_view answer) {
    // These must stay in lower case, as they are sought in a lowered copy of the line. The line
    // itself is returned with its own casing.
    static constexpr std::string_view kFailures[] = {
        "timed out while waiting for target", "halt failed", "target not examined yet", "timeout",
    };
    for (std::string_view line : split_lines(answer)) {
        line = trim(line);
        std::string lower = ascii_lower(line);
        if (is_error_line(line) || is_unknown_command(line)) return std::string(line);
        for (std::string_view failure : kFailures)
            if (lower.find(failure) != std::string::npos) return std::string(line);
    }
    return std::nullopt;
}

// Both spellings are needed, since "timed out" does not contain "timeout". DoHalt picks its
// message prefix by this result.
bool ocd_halt_timed_out(std::string_view failure) {
    std::string lower = ascii_lower(failure);
    return lower.find("timed out") != std::string::npos || lower.find("timeout") != std::string::npos;
}

std::optional<uint16_t> ocd_telnet_port(std::string_view error_output) {
    static constexpr std::string_view kBefore = "Listening on port ", kAfter = " for telnet connections";
    std::optional<uint16_t> port;
    for (std::string_view line : split_lines(error_output)) {
        size_t at = line.find(kBefore);
        if (at == std::string_view::npos) continue;
        std::string_view rest = line.substr(at + kBefore.size());
        size_t digits = rest.find_first_not_of("0123456789");
        // The text after the digits tells the telnet port from ports opened for other services. A
        // line cut off within the number has no such text yet and is skipped. At most five digits
        // also keeps std::stoul from overflowing.
        if (digits == 0 || digits > 5 || digits == std::string_view::npos || !rest.substr(digits).starts_with(kAfter)) continue;
        unsigned long number = std::stoul(std::string(rest.substr(0, digits)));
        // 70000 passes the digit count but not this range check. The last valid line wins.
        if (number > 0 && number <= 0xFFFF) port = static_cast<uint16_t>(number);
    }
    return port;
}

namespace {

std::optional<uint16_t> port_number(std::string_view digits) {
    // The empty check matters: find_first_not_of finds nothing wrong in empty text, and std::stoul
    // would throw on it.
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    const unsigned long number = std::stoul(std::string(digits));
    if (number == 0 || number > 0xFFFF) return std::nullopt;
    return static_cast<uint16_t>(number);
}

}  // namespace

std::optional<uint16_t> ocd_config_telnet_port(std::string_view config) {
    std::optional<uint16_t> port;
    for (std::string_view line : split_lines(config)) {
        // Cuts a trailing comment, so "telnet_port 5555 # ours" still gives 5555; without a '#'
        // the whole line stays.
        line = trim(line.substr(0, line.find('#')));
        if (!line.starts_with("telnet_port")) continue;
        const std::string_view rest = trim(line.substr(std::string_view("telnet_port").size()));
        // A later valid setting replaces an earlier one, while a value that is not a port number
        // leaves the earlier one standing.
        if (auto p = port_number(rest)) port = p;
    }
    return port;
}

std::optional<std::string> ocd_current_target(std::string_view targets_answer) {
    for (std::string_view line : split_lines(targets_answer)) {
        line = trim(line);
        const size_t star = line.find('*');
        // Only digits may stand before the star: in "0* auto0.cpu" both the star and the first
        // non-digit are at 1. Headings and a star elsewhere in a row fail this.
        if (star == std::string_view::npos || star == 0 || line.find_first_not_of("0123456789") != star) continue;
        const std::string_view rest = trim(line.substr(star + 1));
        const std::string_view name = rest.substr(0, rest.find_first_of(" \t"));
        if (!name.empty()) return std::string(name);
    }
    return std::nullopt;
}

std::string ocd_exit_reason(std::string_view error_output) {
    std::string_view last_error, last_text;
    for (std::string_view line : split_lines(error_output)) {
        line = trim(line);
        if (line.empty()) continue;
        last_text = line;
        if (is_error_line(line)) last_error = line;
    }
    // An error wins even when ordinary lines follow it. With no text at all the result is empty,
    // and the caller reports the exit status instead.
    return std::string(last_error.empty() ? last_text : last_error);
}

}  // namespace lumaro
