#pragma once
// The board kernel's regulator summary, read into a regulator tree.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/regulator_tree.h"

namespace lumaro {

// The position of the line's first non-blank character (-1 for a blank
// line) and its fields: the runs of characters other than " ". A tab is part
// of a field.
struct LineFields {
    int position = -1;
    std::vector<std::string> fields;
};
LineFields split_line_field(std::string_view line);

// A board's summary has a dozen columns and some hundreds of rows; every row
// keeps an entry per column. A header wider than this is no summary's; more
// rows than this are refused as too large to hold, whatever they are.
inline constexpr size_t kMaxSummaryColumns = 32;
inline constexpr size_t kMaxSummaryRows = 50000;
// Rows that cannot be read are kept for the warning; a few name the fault.
inline constexpr size_t kMaxUnreadRows = 20;

// The tree of a regulator summary reply, or none when it holds no header
// line: fields from "regulator" on, of at most kMaxSummaryColumns, where
// "regulator" is the line's first field or is followed by "use" (an old
// board's terminal may print its prompt in front of the header). Lines are
// split at the host's line break; a leading and a trailing shell prompt are
// dropped. Throws std::length_error past kMaxSummaryRows rows.
std::shared_ptr<RegulatorTree> create_regulator_summary_tree(std::string_view text);

// Collects a reply that comes in pieces: takes pieces from read_piece (which
// gives up to piece_size bytes, empty when nothing is waiting) until one is
// empty, calling pause after every piece shorter than piece_size.
std::string collect_reply(const std::function<std::string()>& read_piece, const std::function<void()>& pause,
                          size_t piece_size);

}  // namespace lumaro
