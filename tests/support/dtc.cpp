/*
 * Puts a pin-state fragment behind a minimal board source, runs dtc over the two in a temporary
 * directory and returns the tool's result.
 */
#include "support/dtc.h"

#include "support/temp_dir.h"

namespace lumaro {

ToolRun compile_pinctrl_fragment(std::string_view fragment) {
    const std::string dtc = LUMARO_DTC;
    if (dtc.empty()) {
        ToolRun none;
        none.err = "dtc was not found when the tests were configured: run scripts/install-deps.sh "
                   "(device-tree-compiler), then configure again";
        return none;
    }
    // The directory goes when this function returns, and board.dtb with it, so callers can judge a
    // fragment only by the ToolRun.
    TempDir dir;
    write_text_file(dir.path() / "board.dts",
                    "/dts-v1/;\n\n/ {\n\tpinctrl: pinctrl {\n\t};\n};\n\n" + std::string(fragment));
    return run_tool(dtc, {"-I", "dts", "-O", "dtb", "-o", (dir.path() / "board.dtb").string(),
                          (dir.path() / "board.dts").string()});
}

ToolRun compile_pinctrl_file(const std::filesystem::path& fragment) {
    return compile_pinctrl_fragment(read_text_file(fragment));
}

}  // namespace lumaro
