#pragma once
// One run of lumaro-cli, from the arguments to the exit status.
#include <ostream>
#include <string>
#include <vector>

namespace lumaro::cli {

// args: the arguments after the program name. colour: standard output is a
// terminal, so red report lines may be shown red.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool colour);

}  // namespace lumaro::cli
