#pragma once
// An ordered table of uniquely named rows with a fixed number of text columns.
// Rows keep the position of their first insertion; lookups by name are hashed
// (the chip description's JSON objects are ordered lists underneath and would
// make every lookup linear).
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lumaro {

// Lets string-keyed hash maps be searched with a string_view without building a string.
struct TextHash {
    using is_transparent = void;
    // Not noexcept on purpose: the standard library then keeps each key's hash
    // beside it, instead of hashing keys again while it walks a bucket (a
    // tenth of a large chip's opening).
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

template <class Value>
using TextMap = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;

template <std::size_t N>
class OrderedTable {
public:
    using Columns = std::array<std::string, N>;

    // Appends a row, or replaces the columns of the row of that name where it stands.
    // Returns the row's index.
    std::size_t put(std::string_view name, Columns columns) {
        if (auto it = _index.find(name); it != _index.end()) {
            _columns[it->second] = std::move(columns);
            return it->second;
        }
        std::size_t at = _names.size();
        _names.emplace_back(name);
        _columns.push_back(std::move(columns));
        _index.emplace(_names.back(), at);
        return at;
    }

    // Appends a row unless one of that name exists; true when it was added.
    bool add(std::string_view name, Columns columns = {}) {
        if (contains(name)) return false;
        put(name, std::move(columns));
        return true;
    }

    // Later rows move up one place; true when a row was removed.
    bool erase(std::string_view name) {
        auto it = _index.find(name);
        if (it == _index.end()) return false;
        std::size_t at = it->second;
        _index.erase(it);
        _names.erase(_names.begin() + static_cast<std::ptrdiff_t>(at));
        _columns.erase(_columns.begin() + static_cast<std::ptrdiff_t>(at));
        for (std::size_t i = at; i < _names.size(); ++i) _index.find(_names[i])->second = i;
        return true;
    }

    // Room for this many rows without moving the index: a large chip's
    // tables otherwise rebuild it several times while they fill.
    void reserve(std::size_t rows) {
        _names.reserve(rows);
        _columns.reserve(rows);
        _index.reserve(rows);
    }

    void clear() {
        _names.clear();
        _columns.clear();
        _index.clear();
    }

    std::optional<std::size_t> index_of(std::string_view name) const {
        auto it = _index.find(name);
        if (it == _index.end()) return std::nullopt;
        return it->second;
    }
    bool contains(std::string_view name) const { return _index.find(name) != _index.end(); }

    // The row of that name, or null.
    const Columns* find(std::string_view name) const {
        auto it = _index.find(name);
        return it == _index.end() ? nullptr : &_columns[it->second];
    }
    Columns* find(std::string_view name) {
        auto it = _index.find(name);
        return it == _index.end() ? nullptr : &_columns[it->second];
    }

    std::size_t size() const { return _names.size(); }
    bool empty() const { return _names.empty(); }
    const std::string& name(std::size_t i) const { return _names[i]; }
    const Columns& columns(std::size_t i) const { return _columns[i]; }
    Columns& columns(std::size_t i) { return _columns[i]; }
    const std::vector<std::string>& names() const { return _names; }

private:
    std::vector<std::string> _names;
    std::vector<Columns> _columns;
    TextMap<std::size_t> _index;
};

// The index of a column name among a table's column names, or nothing.
template <std::size_t N>
std::optional<std::size_t> column_index(const std::array<std::string_view, N>& names, std::string_view column) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == column) return i;
    return std::nullopt;
}

}  // namespace lumaro
