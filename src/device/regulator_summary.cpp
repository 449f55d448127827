#include "device/regulator_summary.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "device/host.h"
#include "device/text.h"

namespace lumaro {

namespace {

// The fields of a line as views into it; gives the position of the first
// field, -1 for a blank line.
int split_fields(std::string_view line, std::vector<std::string_view>& fields) {
    fields.clear();
    int position = -1;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        size_t end = line.find(' ', i);
        if (end == std::string_view::npos) end = line.size();
        if (position < 0) position = static_cast<int>(i);
        fields.push_back(line.substr(i, end - i));
        i = end;
    }
    return position;
}

// Shell prompts ("root@board:/ #", "console:/data #") hold one of these.
bool looks_like_prompt(std::string_view line) { return line.find_first_of(".+@") != std::string_view::npos; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// "12", "-3", "1800mV", "10mA", "10mA*" (a load on a disabled consumer).
bool is_number_value(std::string_view v) {
    if (!v.empty() && v.back() == '*') v.remove_suffix(1);
    for (std::string_view unit : {"mV", "mA", "uV", "uA"})
        if (v.size() > unit.size() && v.substr(v.size() - unit.size()) == unit) {
            v.remove_suffix(unit.size());
            break;
        }
    if (!v.empty() && v.front() == '-') v.remove_prefix(1);
    return !v.empty() && std::all_of(v.begin(), v.end(), is_digit);
}

// What the kernel prints in a value column: numbers with their units, or an
// operating mode ("normal", "idle", "unknown"). A shell prompt's "#" or "$"
// is neither, and marks a line that is no row of the table.
bool is_value(std::string_view v) {
    if (is_number_value(v)) return true;
    // A consumer's current with its load mark can run into a five-digit minimum.
    if (size_t star = v.find('*'); star != std::string_view::npos)
        return is_number_value(v.substr(0, star + 1)) && is_number_value(v.substr(star + 1));
    return !v.empty() && std::all_of(v.begin(), v.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// A prompt on a line of its own: "# ", "hv2200_evb:/ $ ", "1|console:/ # ".
bool is_prompt_row(const std::vector<std::string_view>& fields) {
    std::string_view last = fields.back();
    return last.back() == '#' || last.back() == '$';
}

std::vector<std::string_view> summary_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    constexpr std::string_view kBreak = host::kSummaryLineBreak;
    lines.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), kBreak.back())) + 1);
    size_t start = 0;
    for (;;) {
        size_t end = text.find(kBreak, start);
        lines.push_back(trim_right(text.substr(start, end == std::string_view::npos ? end : end - start)));
        if (end == std::string_view::npos) break;
        start = end + kBreak.size();
    }
    return lines;
}

// The columns of each distinct title in title order, so that every node's map
// can be filled by appending at its end. A title normally names one column.
struct TitleColumns {
    const std::string* title;
    std::vector<size_t> columns;  // left to right
};

std::vector<TitleColumns> titles_in_order(const std::vector<std::string>& headers) {
    std::vector<TitleColumns> titles;
    std::unordered_map<std::string_view, size_t> seen;
    for (size_t h = 0; h < headers.size(); ++h) {
        auto [at, added] = seen.emplace(headers[h], titles.size());
        if (added)
            titles.push_back({&headers[h], {h}});
        else
            titles[at->second].columns.push_back(h);
    }
    std::sort(titles.begin(), titles.end(), [](const auto& a, const auto& b) { return *a.title < *b.title; });
    return titles;
}

// The columns a consumer row fills, when the header is the kernel's: from
// 4.20 on (the header has "opmode") a consumer prints its enable count, its
// load current, and its minimum and maximum voltage; before, only min and max.
std::vector<size_t> consumer_columns(const std::vector<std::string>& headers) {
    auto column = [&](std::string_view title) -> std::optional<size_t> {
        auto at = std::find(headers.begin(), headers.end(), title);
        if (at == headers.end()) return std::nullopt;
        return static_cast<size_t>(at - headers.begin());
    };
    auto use = column("use"), current = column("current"), min = column("min"), max = column("max");
    if (!use || !current || !min || !max) return {};
    if (column("opmode")) return {*use, *current, *min, *max};
    return {*min, *max};
}

// "10mA*10000mV" back into the two values it was meant to be.
void split_glued_values(std::vector<std::string_view>& fields) {
    if (std::none_of(fields.begin() + 1, fields.end(), [](std::string_view f) {
            size_t star = f.find('*');
            return star != std::string_view::npos && star + 1 != f.size();
        }))
        return;
    std::vector<std::string_view> split{fields.front()};
    for (size_t i = 1; i < fields.size(); ++i) {
        size_t star = fields[i].find('*');
        if (star == std::string_view::npos || star + 1 == fields[i].size()) {
            split.push_back(fields[i]);
            continue;
        }
        split.push_back(fields[i].substr(0, star + 1));
        split.push_back(fields[i].substr(star + 1));
    }
    fields = std::move(split);
}

// A regulator's name may hold blanks ("VCC 3V3"). The kernel prints a fixed
// number of values after the name, so they are counted from the right end, and
// the name is everything from its first field to the last field before them.
// Only a regulator's own row can be read so: it prints every column, or stops
// after its current (a number) when it has no constraints. On success the name
// becomes the row's first field and the fields before the values go.
bool join_blank_name(std::string_view line, std::vector<std::string_view>& fields, size_t columns) {
    auto values_begin = std::find_if_not(fields.rbegin(), fields.rend() - 1, is_value).base();
    const auto values = static_cast<size_t>(fields.end() - values_begin);
    if (values + 2 < columns || values > columns || !is_number_value(fields.back())) return false;
    const std::string_view last_name_field = *(values_begin - 1);
    const size_t from = static_cast<size_t>(fields.front().data() - line.data());
    const size_t to = static_cast<size_t>(last_name_field.data() + last_name_field.size() - line.data());
    fields.front() = line.substr(from, to - from);
    fields.erase(fields.begin() + 1, values_begin);
    return true;
}

// Where the header's fields start: at "regulator" when it is the line's
// first field, or wherever it stands with "use" after it. fields.size()
// when the line is no header.
size_t header_start(const std::vector<std::string_view>& fields) {
    for (size_t i = 0; i < fields.size(); ++i) {
        if (ascii_lower(fields[i]) != "regulator") continue;
        if (i == 0 || (i + 1 < fields.size() && ascii_lower(fields[i + 1]) == "use")) return i;
    }
    return fields.size();
}

}  // namespace

LineFields split_line_field(std::string_view line) {
    std::vector<std::string_view> views;
    LineFields result;
    result.position = split_fields(line, views);
    result.fields.assign(views.begin(), views.end());
    return result;
}

std::shared_ptr<RegulatorTree> create_regulator_summary_tree(std::string_view bytes) {
    // Undecodable bytes are dropped from the whole reply at once; no valid
    // sequence spans a line break, so this equals doing it line by line. A
    // plain ASCII reply (the kernel's own) is read where it lies.
    std::string decoded;
    std::string_view text = bytes;
    if (!is_ascii(bytes)) {
        decoded = drop_invalid_utf8(bytes);
        text = decoded;
    }
    std::vector<std::string_view> lines = summary_lines(text);
    size_t first = 0, last = lines.size();
    // A leading prompt or the echoed command goes; a trailing prompt is
    // recognised by its shape below, since the last row of a summary may be
    // a consumer whose name holds a "." ("fe310000.mmc-vqmmc").
    if (first < last && looks_like_prompt(lines[first])) ++first;

    std::vector<std::string_view> fields;
    std::vector<std::string> headers;
    for (; first < last && headers.empty(); ++first) {
        split_fields(lines[first], fields);
        const size_t at = header_start(fields);
        if (at < fields.size() && fields.size() - at <= kMaxSummaryColumns)
            headers.assign(fields.begin() + static_cast<std::ptrdiff_t>(at), fields.end());
    }
    if (headers.empty()) return nullptr;

    auto tree = std::make_shared<RegulatorTree>(headers);
    RegulatorNode& root = tree->root();
    const std::vector<TitleColumns> titles = titles_in_order(root.headers);
    // Every row gets an entry for every title but the first, so each node's
    // columns start as a copy of these (a copy allocates but never compares
    // keys) and take their values in place.
    RegulatorNode::Columns blank;
    for (const TitleColumns& t : titles)
        if (t.columns.back() != 0) blank.emplace_hint(blank.end(), *t.title, std::string());
    // The rows that may still take children, shallowest first.
    std::vector<std::pair<int, RegulatorNode*>> open_rows;
    // The value of each column of the current line; none where it has none.
    std::vector<std::optional<std::string_view>> value(headers.size());
    const std::vector<size_t> consumer = consumer_columns(root.headers);

    size_t rows = 0;
    for (; first < last; ++first) {
        std::string_view line = lines[first];
        if (line.empty() || line[0] == '-') continue;
        int position = split_fields(line, fields);
        if (fields.empty()) continue;

        // Rows of the table carry values only; anything else (a prompt, an
        // error of the shell) is left out and never becomes a parent.
        if (is_prompt_row(fields)) continue;
        if (!std::all_of(fields.begin() + 1, fields.end(), is_value) && !join_blank_name(line, fields, headers.size() - 1)) {
            if (tree->unread_rows.size() < kMaxUnreadRows) tree->unread_rows.emplace_back(trim(line));
            continue;
        }
        split_glued_values(fields);
        const size_t count = fields.size() - 1;

        // The parent is the latest row indented less than this one. (Taking
        // the indentation seen last instead would hang a regulator's first
        // child under the consumers of the regulator before it.)
        while (!open_rows.empty() && open_rows.back().first >= position) open_rows.pop_back();
        RegulatorNode* parent = open_rows.empty() ? &root : open_rows.back().second;

        std::fill(value.begin(), value.end(), std::nullopt);
        const size_t columns = headers.size() - 1;
        if (!consumer.empty() && count <= consumer.size() && count + 3 < headers.size()) {
            // A consumer row: its few values go to the columns it prints.
            for (size_t v = 0; v < count; ++v) value[consumer[consumer.size() - count + v]] = fields[1 + v];
        } else if (!consumer.empty() && count < columns && count + 2 >= columns) {
            // A regulator without constraints stops after its current.
            for (size_t v = 0; v < count; ++v) value[1 + v] = fields[1 + v];
        } else {
            // Otherwise values fill the columns from the right; surplus values
            // on the left are dropped.
            for (size_t v = 0; v < count && v < headers.size(); ++v)
                value[headers.size() - 1 - v] = fields[fields.size() - 1 - v];
        }

        if (++rows > kMaxSummaryRows)
            throw std::length_error("the regulator summary has more than " + std::to_string(kMaxSummaryRows) +
                                    " rows, more than this program holds");
        RegulatorNode& node = parent->add_child(std::string(fields[0]));
        node.data = blank;
        auto entry = node.data.begin();
        for (const TitleColumns& t : titles) {
            // Every title but the first has its entry; the first gets one only
            // when the line reaches its column. Of repeated titles the
            // leftmost value counts.
            auto filled = std::find_if(t.columns.begin(), t.columns.end(), [&](size_t c) { return value[c].has_value(); });
            if (t.columns.back() == 0) {
                if (filled != t.columns.end()) node.data.emplace_hint(entry, *t.title, *value[*filled]);
                continue;
            }
            if (filled != t.columns.end()) entry->second.assign(value[*filled]->data(), value[*filled]->size());
            ++entry;
        }

        if (count > 0) open_rows.emplace_back(position, &node);  // a bare name never becomes a parent
    }
    return tree;
}

std::string collect_reply(const std::function<std::string()>& read_piece, const std::function<void()>& pause,
                          size_t piece_size) {
    std::string text;
    for (;;) {
        std::string piece = read_piece();
        if (piece.empty()) break;
        text += piece;
        if (piece.size() < piece_size) pause();
    }
    return text;
}

}  // namespace lumaro
