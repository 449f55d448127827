#include "device/regulator_summary.h"

#include <algorithm>
#include <optional>

#include "device/host.h"
#include "device/text.h"

namespace lumaro {

RegulatorNode& RegulatorNode::add_child(std::string name) {
    _children.push_back(std::make_unique<RegulatorNode>(std::move(name), this));
    return *_children.back();
}

const std::string& RegulatorNode::value(std::string_view column) const {
    static const std::string kNone;
    auto it = data.find(column);
    return it == data.end() ? kNone : it->second;
}

RegulatorTree::RegulatorTree(std::vector<std::string> headers)
    : _root(std::make_unique<RegulatorNode>("root", nullptr)) {
    _root->headers = std::move(headers);
}

std::vector<RegulatorNode*> RegulatorTree::search(const std::function<bool(const RegulatorNode&)>& match) {
    std::vector<RegulatorNode*> found;
    std::vector<RegulatorNode*> pending{_root.get()};
    while (!pending.empty()) {
        RegulatorNode* node = pending.back();
        pending.pop_back();
        if (match(*node)) found.push_back(node);
        const auto& children = node->children();
        for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(it->get());
    }
    return found;
}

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

std::vector<std::string_view> summary_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    constexpr std::string_view kBreak = host::kSummaryLineBreak;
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
    for (size_t h = 0; h < headers.size(); ++h) {
        auto same = std::find_if(titles.begin(), titles.end(), [&](const auto& t) { return *t.title == headers[h]; });
        if (same == titles.end())
            titles.push_back({&headers[h], {h}});
        else
            same->columns.push_back(h);
    }
    std::sort(titles.begin(), titles.end(), [](const auto& a, const auto& b) { return *a.title < *b.title; });
    return titles;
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
    // sequence spans a line break, so this equals doing it line by line.
    const std::string text = drop_invalid_utf8(bytes);
    std::vector<std::string_view> lines = summary_lines(text);
    size_t first = 0, last = lines.size();
    if (first < last && looks_like_prompt(lines[first])) ++first;
    if (first < last && looks_like_prompt(lines[last - 1])) --last;

    std::vector<std::string_view> fields;
    std::vector<std::string> headers;
    for (; first < last; ++first) {
        split_fields(lines[first], fields);
        if (!fields.empty() && ascii_lower(fields[0]) == "regulator") {
            headers.assign(fields.begin(), fields.end());
            ++first;
            break;
        }
    }
    if (headers.empty()) return nullptr;

    auto tree = std::make_shared<RegulatorTree>(headers);
    RegulatorNode& root = tree->root();
    const std::vector<TitleColumns> titles = titles_in_order(root.headers);
    // Latest node at each indentation, indentations in the order first seen.
    std::vector<std::pair<int, RegulatorNode*>> latest;
    // The value of each column of the current line; none where it has none.
    std::vector<std::optional<std::string_view>> value(headers.size());

    for (; first < last; ++first) {
        std::string_view line = lines[first];
        if (line.empty() || line[0] == '-') continue;
        int position = split_fields(line, fields);
        if (fields.empty()) continue;

        auto slot = std::find_if(latest.begin(), latest.end(), [&](const auto& e) { return e.first == position; });
        RegulatorNode* parent;
        if (latest.empty())
            parent = &root;
        else if (slot == latest.end())
            parent = latest.back().second;
        else if (slot == latest.begin())
            parent = &root;
        else
            parent = std::prev(slot)->second;

        // Values fill the columns from the right, so a consumer's few values
        // land under the last titles. Surplus values on the left are dropped.
        std::fill(value.begin(), value.end(), std::nullopt);
        for (size_t v = 0; v + 1 < fields.size() && v < headers.size(); ++v)
            value[headers.size() - 1 - v] = fields[fields.size() - 1 - v];

        RegulatorNode& node = parent->add_child(std::string(fields[0]));
        for (const TitleColumns& t : titles) {
            // Every title but the first gets an entry; the first only when the
            // line reaches its column. Of repeated titles the leftmost value counts.
            auto filled = std::find_if(t.columns.begin(), t.columns.end(), [&](size_t c) { return value[c].has_value(); });
            if (filled != t.columns.end())
                node.data.emplace_hint(node.data.end(), *t.title, *value[*filled]);
            else if (t.columns.back() != 0)
                node.data.emplace_hint(node.data.end(), *t.title, std::string());
        }

        if (slot == latest.end())
            latest.emplace_back(position, &node);
        else
            slot->second = &node;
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
