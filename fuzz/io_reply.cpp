// The board's `io` reply: the line of the address read, its digits, and the
// value they give over the length read.
#include <cstdint>
#include <stdexcept>

#include "device/io_command.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lumaro::fuzz::Input in(data, size);
    const unsigned length = 1 + in.byte() % 4;
    // Mostly the address the seeds were read at, so replies keep matching.
    const uint32_t address = in.byte() < 200 ? 0xff000010u : in.word();
    std::optional<std::string> digits = lumaro::io_reply_digits(in.rest(), address);
    if (!digits) return 0;
    try {
        uint64_t value = lumaro::parse_io_digits(*digits, length);
        (void)lumaro::reverse_bytes(value, length);
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
