// What the debugger server sends, through the telnet layer in pieces, then
// read as the answer to a command.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "device/ocd_commands.h"
#include "device/telnet_stream.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lumaro::fuzz::Input in(data, size);
    // Pieces of the size the first byte gives: sequences split anywhere.
    const size_t piece = 1 + in.byte() % 16;
    std::string_view bytes = in.rest();
    lumaro::TelnetStream stream;
    try {
        while (!bytes.empty()) {
            stream.receive(bytes.substr(0, piece));
            bytes.remove_prefix(std::min(piece, bytes.size()));
            stream.output().clear();
        }
    } catch (const std::runtime_error&) {
        return 0;
    }
    stream.send("mdw 0xff000010\n");
    const std::string& text = stream.text();
    for (const char* command : {"mdw 0xff000010", "halt", "io -4 -l 4 0xff000010"}) {
        if (!lumaro::ocd_answer_complete(text, command)) continue;
        std::string_view answer = lumaro::ocd_answer(text, command);
        (void)lumaro::ocd_error_line(answer);
        (void)lumaro::ocd_halt_failure(answer);
    }
    return 0;
}
