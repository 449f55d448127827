// A stock OpenOCD's answer to `mdw` (and what the bundled server's `io`
// answers through the same telnet framing).
#include <cstdint>
#include <stdexcept>
#include <string>

#include "device/ocd_commands.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lumaro::fuzz::Input in(data, size);
    const unsigned length = 1 + in.byte() % 4;
    const auto dialect = in.byte() % 2 ? lumaro::OcdDialect::Stock : lumaro::OcdDialect::Bundled;
    // Bytes 0 to 199 keep the fixed address; 200 to 255 take the next four input bytes, most
    // significant first, so the reply starts four bytes later.
    const uint32_t address = in.byte() < 200 ? 0xf41a0000u : in.word();
    const std::string command = lumaro::ocd_read_command(dialect, address, length);
    std::string_view received = in.rest();
    (void)lumaro::ocd_answer_complete(received, command);
    // Runs whether or not the answer was complete, so cut-off replies reach the helpers below too.
    std::string_view answer = lumaro::ocd_answer(received, command);
    (void)lumaro::ocd_error_line(answer);
    (void)lumaro::ocd_failure_detail(answer);
    (void)lumaro::ocd_halt_failure(answer);
    (void)lumaro::ocd_exit_reason(received);
    // Only invalid_argument counts as a rejected reply; another exception would leave the harness
    // and end the run.
    try {
        (void)lumaro::ocd_read_value(dialect, answer, address, length);
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
