#pragma once
// The recent-chips list behind "Recent Projects": most recent first, each chip
// once, at most `limit` entries, entry i shown with menu id base + i.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/json_fwd.h"

namespace lumaro {

class RecentMgr {
public:
    struct Entry {
        int id;
        std::string name;
        std::string path;
    };

    RecentMgr(int id_base, size_t limit) : _base(id_base), _limit(limit) {}

    // Appends a new name, dropping the last entry when full. False when present.
    bool add(const std::string& name, const std::string& path);
    // add() for each member, in order; non-text members are passed over.
    void extend(const Json& map);
    // Makes the name the most recent entry with this path.
    void open(const std::string& name, const std::string& path);
    std::optional<std::string> get(const std::string& name) const;
    // Removes the entries whose path is empty.
    void filterdata();
    Json DictData() const;

    std::vector<Entry> entries() const;
    size_t size() const { return _items.size(); }
    int base() const { return _base; }

private:
    int _base;
    size_t _limit;
    std::vector<std::pair<std::string, std::string>> _items;
};

}  // namespace lumaro
