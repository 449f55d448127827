// A chip file's bytes as they lie in the data folder: deciphered, checked and
// parsed into a document, which is then walked whole.
#include <cstdint>
#include <string_view>

#include "fuzz_input.h"
#include "model/chip_file.h"

namespace {

size_t walk(const lumaro::ChipValue& v) {
    size_t n = 1;
    if (v.is_object())
        for (const auto& [name, member] : v.items()) n += name.size() + walk(member);
    else if (v.is_array())
        for (const lumaro::ChipValue& e : v) n += walk(e);
    else if (v.is_string())
        n += v.str().size();
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lumaro::fuzz::Input in(data, size);
    // The first byte chooses the key: the samples' own, or none at all (the
    // bytes are taken as plain text then, which reaches the parser directly).
    const std::string_view key = in.byte() & 1 ? "kzu" : "";
    const std::string_view bytes = in.rest();
    if (key.empty()) {
        if (auto doc = lumaro::ChipDoc::parse(bytes)) (void)walk(*doc);
        return 0;
    }
    if (auto doc = lumaro::decode_chip_file(bytes, key)) (void)walk(*doc);
    return 0;
}
