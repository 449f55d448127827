#include "model/json_reader.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace lumaro {

namespace {

using ObjectVector = std::vector<std::pair<const std::string, Json>>;

// Builds the document from parser events. Objects are filled by appending to
// their member vector; a hash of the names catches the rare repeated name.
class OrderedBuilder : public nlohmann::json_sax<Json> {
public:
    explicit OrderedBuilder(Json& root) : _root(root) {}

    bool null() override { return put(Json(nullptr)); }
    bool boolean(bool v) override { return put(Json(v)); }
    bool number_integer(number_integer_t v) override { return put(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
    // Strings and keys are copied, not taken: the lexer then keeps its
    // buffer for the next token instead of growing a new one.
    bool string(string_t& v) override { return put(Json(v)); }
    bool binary(binary_t& v) override { return put(Json::binary(std::move(v))); }

    bool start_object(std::size_t) override {
        if (_stack.size() >= kJsonDepthLimit) return false;
        Json* obj = put(Json::object());
        obj->get_ptr<Json::object_t*>()->reserve(kFirstCapacity);
        _stack.push_back({obj, {}});
        return true;
    }
    bool key(string_t& k) override {
        _key.assign(k);
        return true;
    }
    bool end_object() override {
        _stack.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        if (_stack.size() >= kJsonDepthLimit) return false;
        Json* arr = put(Json::array());
        // Most arrays of a chip description are short records: one
        // allocation instead of growing one element at a time.
        arr->get_ptr<Json::array_t*>()->reserve(kFirstCapacity);
        _stack.push_back({arr, {}});
        return true;
    }
    bool end_array() override {
        _stack.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    struct Frame {
        Json* value;
        std::unordered_map<std::string, size_t> names;  // only once the object grows
    };

    static constexpr size_t kLinearLimit = 16;
    static constexpr size_t kFirstCapacity = 8;

    Json* put(Json&& v) {
        if (_stack.empty()) {
            _root = std::move(v);
            return &_root;
        }
        Frame& top = _stack.back();
        if (top.value->is_array()) {
            auto& arr = *top.value->get_ptr<Json::array_t*>();
            arr.push_back(std::move(v));
            return &arr.back();
        }
        auto& members = static_cast<ObjectVector&>(*top.value->get_ptr<Json::object_t*>());
        if (Json* existing = find(top, members)) {
            *existing = std::move(v);
            return existing;
        }
        members.emplace_back(_key, std::move(v));
        if (members.size() > kLinearLimit) {
            if (top.names.empty()) {
                for (size_t i = 0; i < members.size(); ++i) top.names.emplace(members[i].first, i);
            } else {
                top.names.emplace(members.back().first, members.size() - 1);
            }
        }
        return &members.back().second;
    }

    Json* find(Frame& top, ObjectVector& members) {
        if (top.names.empty()) {
            for (auto& m : members)
                if (m.first == _key) return &m.second;
            return nullptr;
        }
        auto it = top.names.find(_key);
        return it == top.names.end() ? nullptr : &members[it->second].second;
    }

    Json& _root;
    std::vector<Frame> _stack;
    std::string _key;
};

}  // namespace

std::optional<Json> read_ordered_json(std::string_view text) {
    Json root;
    OrderedBuilder builder(root);
    bool ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true);
    if (!ok) return std::nullopt;
    return root;
}

}  // namespace lumaro
