#pragma once
// What we say to a debugger server and how we read what it answers. Two
// servers speak to us: the bundled one, which reads and writes registers
// with the board's `io` command, and a stock OpenOCD, which has only its
// memory commands (`mdw`, `mww`). Both answer over the same telnet framing:
// the echo of our line, the command's output, then the prompt.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumaro {

enum class OcdDialect {
    Bundled,  // bin/linux/openocd -r TARGET, with `io`
    Stock,    // openocd -f CONFIG, with `mdw` / `mww`
};

// The line that reads length (1 to 4) bytes at address.
std::string ocd_read_command(OcdDialect dialect, uint32_t address, unsigned length);

// The lines of a write of width bytes: one word for width 4, otherwise the
// low word at address and the high word at address + 4.
std::vector<std::string> ocd_write_commands(OcdDialect dialect, uint32_t address, uint64_t value, unsigned width);

// The server's answer to command within received text: what follows the echo
// of the command line, up to the next prompt or the end of the text. Empty
// when the echo is not in it: what came before it answers something else (a
// late reply to an earlier command, a log line).
std::string_view ocd_answer(std::string_view received, std::string_view command);

// True when received holds the echo of command and the prompt after it.
bool ocd_answer_complete(std::string_view received, std::string_view command);

// Where the answer to command ends within received: just after the prompt
// that follows its echo. None while that prompt has not come. Several
// commands sent at once are answered one after another, each echo following
// the previous prompt; the text up to this end is the answer's own.
std::optional<size_t> ocd_answer_end(std::string_view received, std::string_view command);

// The value a read's answer gives for address, none when no line holds it.
// Throws std::invalid_argument when the digits are not a number of length bytes.
std::optional<uint64_t> ocd_read_value(OcdDialect dialect, std::string_view answer, uint32_t address,
                                       unsigned length);

// The line of an answer that reports a failure: one with "Error:" followed by
// a message, or "invalid command name". None when there is none.
std::optional<std::string> ocd_error_line(std::string_view answer);

// What explains a failed answer best: its error line, otherwise its first
// line with text; empty for an empty answer.
std::string ocd_failure_detail(std::string_view answer);

// The line of a halt's answer that says the target did not halt, none when
// it halted.
std::optional<std::string> ocd_halt_failure(std::string_view answer);

// Whether a halt failure line says the target was waited for in vain, rather
// than that the halt was refused at once (no target, not examined, an error).
bool ocd_halt_timed_out(std::string_view failure);

// The telnet port the server says it listens on, from its error output
// ("Info : Listening on port 4445 for telnet connections"); none before it
// says so.
std::optional<uint16_t> ocd_telnet_port(std::string_view error_output);

// The port a configuration asks for ("telnet_port 5555" on a line of its
// own); none when it names none.
std::optional<uint16_t> ocd_config_telnet_port(std::string_view config);

// The current target of a `targets` answer: the name on the row marked "*"
// (" 0* auto0.cpu  testee ..."); none when no row is marked.
std::optional<std::string> ocd_current_target(std::string_view targets_answer);

// Why a server that ended during start-up ended, from its error output: its
// last "Error:" line, otherwise its last line with text.
std::string ocd_exit_reason(std::string_view error_output);

}  // namespace lumaro
