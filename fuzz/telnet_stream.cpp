// What the debugger server sends, through the telnet layer in pieces, then
// read as the answer to a command. The pieces must give what the whole gives,
// and what goes back may only be refusals and our own escaped text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "device/ocd_commands.h"
#include "device/telnet_stream.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lumaro::fuzz::Input in(data, size);
    // Pieces of the size the first byte gives: sequences split anywhere.
    const size_t piece = 1 + in.byte() % 16;
    const std::string_view all = in.rest();
    lumaro::TelnetStream pieces;
    for (std::string_view bytes = all; !bytes.empty(); bytes.remove_prefix(std::min(piece, bytes.size())))
        pieces.receive(bytes.substr(0, piece));
    lumaro::TelnetStream whole;
    whole.receive(all);
    if (pieces.text() != whole.text() || pieces.output() != whole.output()) std::abort();
    if (pieces.text().find('\0') != std::string::npos) std::abort();
    const std::string& refusals = pieces.output();
    if (refusals.size() % 3 != 0) std::abort();
    for (size_t i = 0; i < refusals.size(); i += 3)
        if (refusals.compare(i, 2, "\xff\xfe") != 0 && refusals.compare(i, 2, "\xff\xfc") != 0) std::abort();

    pieces.output().clear();
    pieces.send("mdw 0xff000010\n\xff");
    if (pieces.output() != "mdw 0xff000010\n\xff\xff") std::abort();
    const std::string& text = pieces.text();
    for (const char* command : {"mdw 0xff000010", "halt", "io -4 -l 4 0xff000010"}) {
        if (!lumaro::ocd_answer_complete(text, command)) continue;
        std::string_view answer = lumaro::ocd_answer(text, command);
        (void)lumaro::ocd_error_line(answer);
        (void)lumaro::ocd_halt_failure(answer);
    }
    return 0;
}
