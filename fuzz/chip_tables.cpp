// A chip description as the window opens it (see open_chip.h), with the
// board's register word taken from the input's first four bytes.
#include <cstdint>

#include "fuzz_input.h"
#include "open_chip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lumaro::fuzz::Input in(data, size);
    const uint32_t board_word = in.word();
    if (auto doc = lumaro::ChipDoc::parse(in.rest())) (void)lumaro::fuzz::open_chip(*doc, board_word);
    return 0;
}
