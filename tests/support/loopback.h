#pragma once
// Ports for the tests' own servers, on the loopback address only.
#include <cstdint>

namespace lumaro {

// A loopback port that nothing listened on a moment ago.
uint16_t free_loopback_port();

}  // namespace lumaro
