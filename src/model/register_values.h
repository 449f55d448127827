/*
 * Pairs a vector holding the values in first-set order with a hash index from name to position.
 * Setting a known name overwrites its value in place and nothing removes an entry, so stored
 * positions stay right.
 */
#pragma once
// Register name to the 32-bit value read from the board, in register order.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lumaro {

class RegisterValues {
public:
    void set(const std::string& name, uint32_t value) {
        auto it = _index.find(name);
        if (it != _index.end()) {
            _items[it->second].second = value;
            return;
        }
        // The size before the append is the position the new item will take, so this comes ahead
        // of the append.
        _index.emplace(name, _items.size());
        _items.emplace_back(name, value);
    }
    std::optional<uint32_t> get(const std::string& name) const {
        auto it = _index.find(name);
        if (it == _index.end()) return std::nullopt;
        return _items[it->second].second;
    }
    const std::vector<std::pair<std::string, uint32_t>>& items() const { return _items; }
    size_t size() const { return _items.size(); }
    bool empty() const { return _items.empty(); }

private:
    std::vector<std::pair<std::string, uint32_t>> _items;
    std::unordered_map<std::string, size_t> _index;
};

}  // namespace lumaro
