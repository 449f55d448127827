#pragma once
// Standard output of one run: text lines as they come (so that what was done
// before a failure is on the screen), aligned tables, or one JSON document.
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "model/json.h"

namespace lumaro::cli {

using TextRow = std::vector<std::string>;

class Output {
public:
    // colour: red lines are shown red (standard output is a terminal).
    Output(std::ostream& out, bool json, bool colour = false) : _out(out), _json(json), _colour(colour) {}
    bool json() const { return _json; }

    // Text mode only; ignored with --json.
    void line(std::string_view text, bool red = false);
    // Columns padded to their widest cell, two blanks apart; the last column
    // is not padded. Text mode only.
    void table(const std::vector<TextRow>& rows);
    // JSON mode only: the one document of the run. An object gets the
    // member "board" from the board source, when it gives one.
    void document(const Json& doc);
    // Where the document's "board" member comes from: the board the run
    // connected to and its identity verdict; null when it connected to none.
    void set_board_source(std::function<Json()> source) { _board = std::move(source); }

private:
    std::ostream& _out;
    bool _json;
    bool _colour;
    std::function<Json()> _board;
};

// Columns padded as Output::table prints them, one string per row.
std::vector<std::string> aligned_rows(const std::vector<TextRow>& rows);

// The document as printed: two-blank indent, UTF-8 kept, bytes that are not
// UTF-8 replaced.
std::string json_text(const Json& doc);

}  // namespace lumaro::cli
