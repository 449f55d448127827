// Find Pin and `lumaro-cli pins`: what the user types, against a small chip
// whose balls include names off the grid.
#include <cstdint>
#include <string>

#include "model/chip_doc.h"
#include "model/open_chip.h"
#include "model/pin_finder.h"

namespace {

// Parsed and opened on the first call, then shared by later inputs and handed out as const. The
// literal must parse, since the result is dereferenced directly.
const lumaro::OpenChip& chip() {
    // A10 and A2 order differently as text and by number. The odd function has x where a mux value
    // belongs, and uart0_rx_m0 has 18, which needs five bits: its map entry says 4, the register's
    // field list 5.
    static const lumaro::ChipDoc doc = *lumaro::ChipDoc::parse(R"({"chip": "HVF", "pin": {
        "A10": {"type": 0, "name": "gpio0_a1/uart0_tx_m0/spi0_clk"},
        "A2":  {"type": 0, "name": "gpio0_a2/odd"},
        "AA1": {"type": 4, "name": "uart0_rx_m0"},
        "VCC_1": {"type": 0, "name": "gpio0_a3"}},
      "ip": {"GPIO": {"mode": [], "signal": [], "map": {
               "gpio0_a1": ["A10", "gpio0a1", "", "0,4,0", "GRF_A", "gpio0a1_sel"],
               "gpio0_a2": ["A2", "gpio0a2", "", "4,4,0", "GRF_A", "gpio0a2_sel"],
               "gpio0_a3": ["VCC_1", "gpio0a3", "", "8,4,0", "GRF_A", "gpio0a3_sel"]}},
             "UART0": {"mode": [], "signal": [], "map": {
               "uart0_tx_m0": ["A10", "gpio0a1", "", "0,4,1", "GRF_A", "gpio0a1_sel"],
               "uart0_rx_m0": ["AA1", "gpio0b0", "", "0,4,18", "GRF_B", "gpio0b0_sel"],
               "spi0_clk": ["A10", "gpio0a1", "", "0,4,2", "GRF_A", "gpio0a1_sel"],
               "odd": ["A2", "gpio0a2", "", "4,4,x", "GRF_A", "gpio0a2_sel"]}}},
      "iomux_register": {"GRF_A": {"address": 4096, "fields": ["gpio0a1_sel", "gpio0a2_sel", "gpio0a3_sel"],
                                   "gpio0a1_sel": [0, 4], "gpio0a2_sel": [4, 4], "gpio0a3_sel": [8, 4]},
                         "GRF_B": {"address": 4100, "fields": ["gpio0b0_sel"], "gpio0b0_sel": [0, 5]}},
      "power_domain": {"vccio_key": [], "pmuio_key": []},
      "gpio_op_data": {"members": []}})");
    // doc is declared first, so it is built before open and destroyed after it.
    static const lumaro::OpenChip open(doc.root());
    return open;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const lumaro::PinFinder finder(chip().pins());
    // Only a pattern error is accepted; other exceptions escape. The two ball_less calls stand
    // after the try, so a rejected text still goes through the comparison, once on each side.
    try {
        for (const lumaro::FoundPin& p : finder.find(text))
            for (const lumaro::MuxFunction& f : p.functions) (void)lumaro::mux_function_text(f);
    } catch (const lumaro::PinPatternError&) {
        // Not an expression: documented as this throw, with its reason.
    }
    (void)lumaro::ball_less(text, "A1");
    (void)lumaro::ball_less("AA10", text);
    return 0;
}
