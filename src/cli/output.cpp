/*
 * Prints a run's results in one of two modes fixed at construction: line and table do nothing in
 * JSON mode, document does nothing in text mode. A command can therefore call both kinds without
 * asking which mode is on.
 */
#include "cli/output.h"

#include <algorithm>

#include "model/ascii.h"
#include "model/json.h"

namespace lumaro::cli {

void Output::line(std::string_view text, bool red) {
    if (_json) return;
    // Flushed at once: a board that stops answering leaves the lines before it.
    // Board and chip text reach the terminal escaped; only our own colour is raw.
    if (red && _colour)
        _out << "\x1b[31m" << shown_text(text) << "\x1b[0m" << std::endl;
    else
        _out << shown_text(text) << std::endl;
}

void Output::table(const std::vector<TextRow>& rows) {
    if (_json) return;
    for (const std::string& row : aligned_rows(rows)) _out << shown_text(row) << '\n';
    _out.flush();
}

void Output::document(const Json& doc) {
    if (!_json) return;
    // Stays null for an array, for a document that already has a "board" member, or without a
    // source; the document is then printed unchanged.
    Json board = _board && doc.is_object() && !doc.contains("board") ? _board() : Json(nullptr);
    if (board.is_null()) {
        _out << json_text(doc) << std::endl;
        return;
    }
    Json with_board = doc;
    with_board["board"] = std::move(board);
    _out << json_text(with_board) << std::endl;
}

std::vector<std::string> aligned_rows(const std::vector<TextRow>& rows) {
    std::vector<std::size_t> widths;
    for (const TextRow& row : rows) {
        if (row.size() > widths.size()) widths.resize(row.size(), 0);
        // Widths are settled over all rows before any is padded. With "A1" above "B12" the width
        // is 3, so "A1" gets 3 - 2 + 2 = 3 blanks.
        for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    }
    std::vector<std::string> out;
    for (const TextRow& row : rows) {
        std::string text;
        for (std::size_t c = 0; c < row.size(); ++c) {
            text += row[c];
            if (c + 1 < row.size()) text.append(widths[c] - row[c].size() + 2, ' ');
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        out.push_back(std::move(text));
    }
    return out;
}

std::string json_text(const Json& doc) { return doc.dump(2, ' ', false, Json::error_handler_t::replace); }

}  // namespace lumaro::cli
