#pragma once
// The device-tree compiler Debian ships, run over an exported pin-state
// fragment placed after a root that labels its pin controller "pinctrl", as
// a board's .dts would include it.
#include <filesystem>
#include <string>
#include <string_view>

#include "support/run_tool.h"

namespace lumaro {

// The fragment compiled to a blob; status 0 and nothing on standard error
// when dtc accepts it without a warning. A build without dtc gives status -1
// and says so in err.
ToolRun compile_pinctrl_fragment(std::string_view fragment);
// The same for a file.
ToolRun compile_pinctrl_file(const std::filesystem::path& fragment);

}  // namespace lumaro
