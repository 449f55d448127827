#pragma once
// Every command we give the board's shell is followed by an end marker that
// the shell itself prints once the command has run: `echo <token> $?`. A
// reply is exactly what came before its marker, and the command's status
// comes with it. A pause in the output means nothing: a kernel that reads a
// PMIC over I2C may stall halfway through a `cat`.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumaro {

struct FramedReply {
    std::string body;  // everything before the marker (on an old board: echo, prompts, CRLF)
    int status = 0;    // the command's exit status, as the shell gave it
    // Set when the reply came whole but after its deadline: "answered after
    // 9002 ms; deadline 8000 ms". Empty when it came in time.
    std::string late;
};

class ShellFrames {
public:
    // The line to send for command (no line break): its error output joins
    // its output, so what it says stays with its own reply. Every call gives
    // a new token; token() names the last one.
    std::string frame(std::string_view command);
    const std::string& token() const { return _token; }

private:
    uint64_t _count = 0;
    std::string _token;
};

// Takes the reply framed by token off the front of received: the text up to
// the marker line "<token> <status>" and that line itself. None while the
// marker has not arrived whole; the echo of our own line (where "$?" follows
// the token) is no marker. Text before an earlier exchange's marker is part
// of the body, so a late answer never passes for this one.
std::optional<FramedReply> take_framed_reply(std::string& received, std::string_view token);

// The command's own output in a reply: on an old board's terminal the body
// starts with the prompt and the echo of our line (which holds the token),
// and the output follows on the next line; a raw shell's body is the output.
std::string_view reply_output(std::string_view body, std::string_view token);

}  // namespace lumaro
