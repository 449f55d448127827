// The kernel's regulator summary as the board's shell prints it: the tree,
// and the supply of every IO domain read from it.
#include <cstdint>
#include <string>

#include "device/regulator_summary.h"
#include "model/io_domain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto tree = lumaro::create_regulator_summary_tree(text);
    if (tree) (void)lumaro::supply_rows(tree->root());
    (void)lumaro::split_line_field(text.substr(0, text.find('\n')));
    return 0;
}
