/*
 * Carries one command line from its arguments to an exit status. Options are parsed first, then a
 * Session and an Output are set up for run_command, and its result or exception becomes the
 * status.
 */
#include "cli/run.h"

#include <algorithm>

#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/json_output.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/session.h"
#include "model/ascii.h"
#include "model/json.h"

namespace lumaro::cli {

namespace {

// --json counts even on a line we cannot otherwise read, so that a script
// always gets a document.
bool wants_json(const std::vector<std::string>& args) {
    auto end = std::find(args.begin(), args.end(), "--");
    return std::find(args.begin(), end, "--json") != end;
}

}  // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool colour) {
    const bool json = wants_json(args);
    // Writes to out directly and goes by wants_json, because a line that fails to parse leaves
    // neither Options nor Output to ask.
    auto document = [&](const std::string& text) {
        if (json) out << json_text(error_json(text)) << std::endl;
    };
    try {
        const Options options = parse_options(args);
        if (options.help) {
            const CommandInfo* command = find_command(options.command);
            out << (command ? command_help(*command) : program_help());
            return kExitOk;
        }
        Session session(options);
        session.set_warnings(&err);
        Output output(out, options.json, colour);
        // A read of a board the chip's description does not fit says so in its record.
        output.set_board_source([&session] {
            // Only a doubtful identity is passed on; for any other, the null keeps "board" out of
            // the document.
            Json board = session.board_json();
            const bool doubt = board.is_object() && (board["identity"] == "mismatch" || board["identity"] == "unknown");
            return doubt ? board : Json(nullptr);
        });
        const std::string failure = run_command(options, session, output);
        // An empty text means success, and only then do differences count: a run that failed
        // returns kExitFailure even if it also found some.
        if (failure.empty()) return session.differences() ? kExitDifferences : kExitOk;
        err << shown_text(failure) << std::endl;
        return kExitFailure;
    } catch (const UsageError& e) {
        err << "lumaro-cli: " << e.what() << "\nTry 'lumaro-cli --help'." << std::endl;
        document(e.what());
        return kExitUsage;
    } catch (const std::exception& e) {
        err << shown_text(e.what()) << std::endl;
        document(e.what());
        return kExitFailure;
    }
}

}  // namespace lumaro::cli
