#pragma once
// The commands. Each prints what it found through Output and either throws
// Failure (nothing worth printing came of it: exit status 1) or returns the
// message of a step that failed after others succeeded (exit status 1 too,
// with what did succeed printed); an empty message: all done.
#include <string>

#include "cli/options.h"
#include "cli/output.h"
#include "cli/session.h"

namespace lumaro::cli {

// Runs options.command.
std::string run_command(const Options& options, Session& session, Output& out);

std::string read_iomux_command(const Options& options, Session& session, Output& out);
std::string check_iomux_command(const Options& options, Session& session, Output& out);
std::string gpio_command(const Options& options, Session& session, Output& out);
std::string snapshot_command(const Options& options, Session& session, Output& out);
std::string pins_command(const Options& options, Session& session, Output& out);
std::string export_dts_command(const Options& options, Session& session, Output& out);

}  // namespace lumaro::cli
