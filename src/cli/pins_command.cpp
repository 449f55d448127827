// pins: the pins of a chip, or those whose ball, GPIO name or functions match
// a text, with every function each can carry. It reads the chip description
// only; no board.
#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/failure.h"
#include "model/json.h"
#include "model/open_chip.h"
#include "model/pin_finder.h"

namespace lumaro::cli {

namespace {

// [{"pin", "gpio", "functions": [{"mux", "name"}, ...], "matched": [...]}, ...];
// mux is null where the chip description's value is not a number.
Json pins_json(const std::vector<FoundPin>& found) {
    Json list = Json::array();
    for (const FoundPin& p : found) {
        Json functions = Json::array();
        for (const MuxFunction& f : p.functions)
            functions.push_back({{"mux", f.mux ? Json(*f.mux) : Json(nullptr)}, {"name", f.name}});
        list.push_back({{"pin", p.pin}, {"gpio", p.gpio}, {"functions", std::move(functions)}, {"matched", p.matched}});
    }
    return list;
}

std::string functions_text(const std::vector<MuxFunction>& functions) {
    std::string text;
    for (const MuxFunction& f : functions) {
        if (!text.empty()) text += ' ';
        text += mux_function_text(f);
    }
    return text;
}

std::string joined(const std::vector<std::string>& texts) {
    std::string text;
    for (const std::string& t : texts) text += (text.empty() ? "" : ", ") + t;
    return text;
}

}  // namespace

std::string pins_command(const Options& options, Session& session, Output& out) {
    const std::string text = options.operands.empty() ? std::string() : options.operands[0];
    // A text that cannot be read is the command line's fault, whatever the chip.
    try {
        check_pin_text(text);
    } catch (const PinPatternError& e) {
        throw UsageError(e.what());
    }
    const std::unique_ptr<OpenChip> chip = session.open_chip(options.chip);
    std::vector<FoundPin> found;
    try {
        found = PinFinder(chip->pins()).find(text);
    } catch (const PinPatternError& e) {
        throw Failure("Search stopped", e.reason());
    }
    if (found.empty()) {
        if (text.empty()) throw Failure(fmt::format("{} has no pins", options.chip));
        throw Failure(fmt::format("No pin of {} matches '{}'", options.chip, text));
    }

    out.document(pins_json(found));
    // What matched only says something when a text was given.
    const bool matched = !text.empty();
    std::vector<TextRow> rows{{"Pin", "IO Number"}};
    if (matched) rows[0].push_back("Matched");
    rows[0].push_back("Functions");
    for (const FoundPin& p : found) {
        rows.push_back({p.pin, p.gpio.empty() ? "-" : p.gpio});
        if (matched) rows.back().push_back(joined(p.matched));
        rows.back().push_back(functions_text(p.functions));
    }
    out.table(rows);
    return {};
}

}  // namespace lumaro::cli
