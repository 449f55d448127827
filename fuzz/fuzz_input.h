#pragma once
// Helpers the harnesses share: the input split into a few numbers and the
// rest, so one input can choose both a parameter and the text.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lumaro::fuzz {

class Input {
public:
    Input(const uint8_t* data, size_t size) : _rest(reinterpret_cast<const char*>(data), size) {}

    // The next byte, 0 once the input is used up.
    uint8_t byte() {
        if (_rest.empty()) return 0;
        auto b = static_cast<uint8_t>(_rest.front());
        _rest.remove_prefix(1);
        return b;
    }
    uint32_t word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i) w = (w << 8) | byte();
        return w;
    }
    std::string_view rest() const { return _rest; }

private:
    std::string_view _rest;
};

}  // namespace lumaro::fuzz
