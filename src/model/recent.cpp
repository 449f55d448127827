/*
 * Keeps the recent list as a vector searched linearly by name, where the name is the key and the
 * path is what gets replaced. open moves an entry to the front, while add and extend fill from the
 * back, so extend keeps the order in which the object yields its members. DictData and entries
 * hand out copies.
 */
#include "model/recent.h"

#include <algorithm>

#include "model/json.h"

namespace lumaro {

namespace {
template <typename Items>
auto find_name(Items& items, const std::string& name) {
    return std::find_if(items.begin(), items.end(), [&](const auto& e) { return e.first == name; });
}
}  // namespace

bool RecentMgr::add(const std::string& name, const std::string& path) {
    if (find_name(_items, name) != _items.end()) return false;
    if (_limit == 0) return false;
    // With a limit of 3 and a, b, c held, adding d drops c and leaves a, b, d.
    if (_items.size() >= _limit) _items.pop_back();
    _items.emplace_back(name, path);
    return true;
}

void RecentMgr::extend(const Json& map) {
    if (!map.is_object()) return;
    for (const auto& item : map.items())
        if (item.value().is_string()) add(item.key(), item.value().get<std::string>());
}

void RecentMgr::open(const std::string& name, const std::string& path) {
    auto it = find_name(_items, name);
    if (it == _items.end()) {
        if (_limit == 0) return;
        if (_items.size() >= _limit) _items.pop_back();
        _items.emplace_back(name, path);
        // Appending may reallocate the vector, so the iterator is taken anew.
        it = _items.end() - 1;
    } else {
        it->second = path;
    }
    // Moves the entry to the front and shifts those before it down by one: opening c in a, b, c
    // gives c, a, b.
    std::rotate(_items.begin(), it, it + 1);
}

std::optional<std::string> RecentMgr::get(const std::string& name) const {
    auto it = find_name(_items, name);
    if (it == _items.end()) return std::nullopt;
    return it->second;
}

void RecentMgr::filterdata() {
    std::erase_if(_items, [](const auto& e) { return e.second.empty(); });
}

Json RecentMgr::DictData() const {
    Json out = Json::object();
    for (const auto& [name, path] : _items) out[name] = path;
    return out;
}

std::vector<RecentMgr::Entry> RecentMgr::entries() const {
    std::vector<Entry> out;
    // Ids follow positions, so they hold only until the list next changes.
    for (size_t i = 0; i < _items.size(); ++i)
        out.push_back({_base + static_cast<int>(i), _items[i].first, _items[i].second});
    return out;
}

}  // namespace lumaro
