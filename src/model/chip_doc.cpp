#include "model/chip_doc.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include <simdjson.h>

#include "model/big_buffer.h"
#include "model/json.h"

namespace lumaro {

const size_t ChipDoc::kPadding = simdjson::SIMDJSON_PADDING;

struct ChipDoc::Storage {
    std::vector<BigBuffer> blocks;
    BigBuffer text;
};

ChipDoc::ChipDoc() = default;
ChipDoc::ChipDoc(ChipDoc&&) noexcept = default;
ChipDoc& ChipDoc::operator=(ChipDoc&&) noexcept = default;
ChipDoc::~ChipDoc() = default;

// From this size on the parser's buffers are asked for as huge pages.
constexpr size_t kHugeHintBytes = size_t{4} << 20;

struct ChipParser::Impl {
    simdjson::dom::parser parser{simdjson::SIMDJSON_MAXSIZE_BYTES};
};

// Depth is counted by the parser itself (its default limit), which stops
// before our own walk could recurse that far.
static_assert(ChipDoc::kMaxDepth == simdjson::DEFAULT_MAX_DEPTH);
static_assert(std::is_trivially_default_constructible_v<ChipValue> && std::is_trivially_copyable_v<ChipValue>);

// Objects of more members than this have an index of their names: a hash
// table of `slots` entries (member number + 1, 0 for none), then the slot
// count, laid right before the first member. Smaller objects are searched
// member by member.
constexpr size_t kPairwiseLimit = 16;

inline uint32_t* index_table(const ChipValue* members, size_t slots) {
    // The index sits in the values' block right before the first member, so
    // the cast stays inside memory the document owns.
    return const_cast<uint32_t*>(reinterpret_cast<const uint32_t*>(members)) - 1 - slots;
}

inline uint32_t* index_probe(const ChipValue* members, uint32_t* table, size_t slots, std::string_view name) {
    const size_t mask = slots - 1;
    for (size_t at = std::hash<std::string_view>{}(name) & mask;; at = (at + 1) & mask) {
        const uint32_t entry = table[at];
        if (!entry || members[entry - 1].key() == name) return &table[at];
    }
}

ChipParser::ChipParser() : _impl(std::make_unique<Impl>()) {}
ChipParser::~ChipParser() = default;

// Copies the parser's document into values laid out container by container:
// the members of one object or array sit side by side, so lookups walk
// adjacent memory and a document is a few blocks, not a node per value.
class ChipDocBuilder {
public:
    ChipDocBuilder(ChipDoc::Storage& storage, size_t text_size) : _s(storage) {
        _s.text = BigBuffer(text_size + 1);
        _text_at = _s.text.data();
        // A value takes at least a few bytes of text; the first block usually
        // holds the whole document.
        _block_size = text_size / 6 + 64;
    }

    ChipValue* build(simdjson::dom::element root) {
        ChipValue* v = take(1);
        v->_key = "";
        v->_key_len = 0;
        fill(*v, root);
        return v;
    }

private:
    ChipValue* take(size_t n) {
        if (n > _left) {
            size_t size = std::max(n, _block_size);
            _s.blocks.emplace_back(size * sizeof(ChipValue));
            // Values are plain data: the block's bytes become them as they are filled.
            _next = reinterpret_cast<ChipValue*>(_s.blocks.back().data());
            _left = size;
        }
        ChipValue* out = _next;
        _next += n;
        _left -= n;
        return out;
    }

    // Every string of the text takes at least its quotes there, so the copy
    // with its terminating zero never outgrows a buffer of the text's size.
    const char* copy(std::string_view text) {
        char* at = _text_at;
        std::memcpy(at, text.data(), text.size());
        at[text.size()] = '\0';
        _text_at += text.size() + 1;
        return at;
    }

    void fill(ChipValue& v, simdjson::dom::element e) {
        using T = simdjson::dom::element_type;
        switch (e.type()) {
            case T::OBJECT: {
                simdjson::dom::object obj = e.get_object().value_unsafe();
                size_t n = obj.size();
                // The parser's count saturates for very large objects.
                if (n >= 0xFFFFFF) n = static_cast<size_t>(std::distance(obj.begin(), obj.end()));
                const size_t slots = n > kPairwiseLimit ? index_slots(n) : 0;
                const size_t index_values = slots ? (sizeof(uint32_t) * (slots + 1) + sizeof(ChipValue) - 1) / sizeof(ChipValue) : 0;
                ChipValue* members = take(index_values + n) + index_values;
                size_t i = 0;
                for (auto field : obj) {
                    ChipValue& m = members[i++];
                    m._key = copy(field.key);
                    m._key_len = static_cast<uint32_t>(field.key.size());
                    fill(m, field.value);
                }
                v._kind = ChipValue::Kind::object;
                v._u.first = members;
                v._len = static_cast<uint32_t>(slots ? index_members(members, n, slots) : merge_repeated_names(members, n));
                return;
            }
            case T::ARRAY: {
                simdjson::dom::array arr = e.get_array().value_unsafe();
                size_t n = arr.size();
                if (n >= 0xFFFFFF) n = static_cast<size_t>(std::distance(arr.begin(), arr.end()));
                ChipValue* elements = take(n);
                size_t i = 0;
                for (auto element : arr) {
                    ChipValue& m = elements[i++];
                    m._key = "";
                    m._key_len = 0;
                    fill(m, element);
                }
                v._kind = ChipValue::Kind::array;
                v._u.first = elements;
                v._len = static_cast<uint32_t>(n);
                return;
            }
            case T::STRING: {
                std::string_view s = e.get_string().value_unsafe();
                v._kind = ChipValue::Kind::string;
                v._u.s = copy(s);
                v._len = static_cast<uint32_t>(s.size());
                return;
            }
            case T::INT64: {
                int64_t i = e.get_int64().value_unsafe();
                // Read as the JSON library reads it: a non-negative integer is
                // unsigned.
                if (i >= 0) {
                    v._kind = ChipValue::Kind::unsigned_integer;
                    v._u.u = static_cast<uint64_t>(i);
                } else {
                    v._kind = ChipValue::Kind::integer;
                    v._u.i = i;
                }
                return;
            }
            case T::UINT64:
                v._kind = ChipValue::Kind::unsigned_integer;
                v._u.u = e.get_uint64().value_unsafe();
                return;
            case T::DOUBLE:
                v._kind = ChipValue::Kind::floating;
                v._u.d = e.get_double().value_unsafe();
                return;
            case T::BOOL:
                v._kind = ChipValue::Kind::boolean;
                v._u.b = e.get_bool().value_unsafe();
                return;
            case T::NULL_VALUE:
                v._kind = ChipValue::Kind::null;
                return;
        }
    }

    // Slots of the index of an object of n members: a power of two at least
    // twice n, so that a probe ends soon at an empty slot.
    static size_t index_slots(size_t n) {
        size_t slots = 32;
        while (slots < 2 * n) slots *= 2;
        return slots;
    }

    // Fills the index that lies before the members and gives the number of
    // members kept: a repeated name keeps its first place and takes the later
    // value, as merge_repeated_names does, found here through the index.
    size_t index_members(ChipValue* members, size_t n, size_t slots) {
        uint32_t* table = index_table(members, slots);
        std::fill(table, table + slots, 0u);
        table[slots] = static_cast<uint32_t>(slots);
        size_t kept = 0;
        for (size_t i = 0; i < n; ++i) {
            uint32_t* slot = index_probe(members, table, slots, members[i].key());
            if (*slot) {
                ChipValue& first = members[*slot - 1];
                const char* key = first._key;
                first = members[i];
                first._key = key;
            } else {
                members[kept] = members[i];
                *slot = static_cast<uint32_t>(++kept);
            }
        }
        return kept;
    }

    // A name that appears twice keeps its first place and takes the later
    // value. Repeats are rare, so the common case only compares pairwise
    // (these objects are small: larger ones merge through their index).
    size_t merge_repeated_names(ChipValue* members, size_t n) {
        if (n < 2) return n;
        bool repeated = false;
        for (size_t i = 1; i < n && !repeated; ++i)
            for (size_t j = 0; j < i; ++j)
                if (members[i].key() == members[j].key()) {
                    repeated = true;
                    break;
                }
        if (!repeated) return n;
        // Rare: quadratic is fine, and it keeps the rule obvious.
        size_t kept = 0;
        for (size_t i = 0; i < n; ++i) {
            size_t j = 0;
            while (j < kept && members[j].key() != members[i].key()) ++j;
            if (j < kept) {
                const char* key = members[j]._key;
                members[j] = members[i];
                members[j]._key = key;
            } else {
                members[kept++] = members[i];
            }
        }
        return kept;
    }

    ChipDoc::Storage& _s;
    char* _text_at;
    ChipValue* _next = nullptr;
    size_t _left = 0;
    size_t _block_size;
};

std::optional<ChipDoc> ChipParser::parse(std::string_view text, bool padded) {
    auto& parser = _impl->parser;
    if (text.size() > parser.capacity() && text.size() >= kHugeHintBytes) {
        // The parser's buffers grow to the text; a large text would otherwise
        // fault them in a 4 kB page at a time. The lengths are lower bounds of
        // what the parser allocates: 8 bytes of tape, 4 of structural index
        // and 1 of string buffer per byte of text.
        if (parser.allocate(text.size()) != simdjson::SUCCESS || parser.doc.allocate(text.size()) != simdjson::SUCCESS)
            return std::nullopt;
        hint_huge_pages(parser.doc.tape.get(), text.size() * sizeof(uint64_t));
        hint_huge_pages(parser.doc.string_buf.get(), text.size());
        hint_huge_pages(parser.implementation->structural_indexes.get(), text.size() * sizeof(uint32_t));
    }
    simdjson::dom::element root;
    if (parser.parse(text.data(), text.size(), !padded).get(root) != simdjson::SUCCESS) return std::nullopt;
    ChipDoc doc;
    doc._storage = std::make_unique<ChipDoc::Storage>();
    ChipDocBuilder builder(*doc._storage, text.size());
    doc._root = builder.build(root);
    return doc;
}

std::optional<ChipDoc> ChipDoc::parse(std::string_view text, bool padded) { return ChipParser().parse(text, padded); }

ChipDoc ChipDoc::from_json(const Json& json) {
    auto doc = parse(json.dump());
    if (!doc) throw std::invalid_argument("a JSON library value that does not read back");
    return std::move(*doc);
}

const ChipValue& ChipValue::empty_object() {
    static const ChipValue empty = [] {
        ChipValue v{};
        v._key = "";
        v._kind = Kind::object;
        v._u.first = nullptr;
        return v;
    }();
    return empty;
}

ChipValue::const_iterator ChipValue::find(std::string_view name) const {
    if (!is_object()) return end();
    if (_len > kPairwiseLimit) {
        const size_t slots = reinterpret_cast<const uint32_t*>(_u.first)[-1];
        const uint32_t entry = *index_probe(_u.first, index_table(_u.first, slots), slots, name);
        return entry ? _u.first + entry - 1 : end();
    }
    const ChipValue* e = _u.first + _len;
    for (const ChipValue* m = _u.first; m != e; ++m)
        if (m->_key_len == name.size() && std::memcmp(m->_key, name.data(), name.size()) == 0) return m;
    return e;
}

const ChipValue& ChipValue::at(std::string_view name) const {
    if (!is_object()) type_error("object");
    auto it = find(name);
    if (it == end()) throw std::out_of_range("key '" + std::string(name) + "' not found");
    return *it;
}

const ChipValue& ChipValue::at(size_t index) const {
    if (!is_array()) type_error("array");
    if (index >= _len) throw std::out_of_range("array index " + std::to_string(index) + " is out of range");
    return _u.first[index];
}

ChipText ChipValue::str() const {
    if (!is_string()) type_error("string");
    return {_u.s, _len};
}

const char* ChipValue::type_name() const {
    switch (_kind) {
        case Kind::null: return "null";
        case Kind::boolean: return "boolean";
        case Kind::string: return "string";
        case Kind::array: return "array";
        case Kind::object: return "object";
        default: return "number";
    }
}

void ChipValue::type_error(const char* wanted) const {
    throw std::domain_error(std::string("type must be ") + wanted + ", but is " + type_name());
}

std::string ChipValue::dump() const { return to_json().dump(); }

Json ChipValue::to_json() const {
    switch (_kind) {
        case Kind::null: return nullptr;
        case Kind::boolean: return _u.b;
        case Kind::integer: return _u.i;
        case Kind::unsigned_integer: return _u.u;
        case Kind::floating: return _u.d;
        case Kind::string: return std::string(_u.s, _len);
        case Kind::array: {
            Json out = Json::array();
            for (const auto& e : *this) out.push_back(e.to_json());
            return out;
        }
        case Kind::object: {
            Json out = Json::object();
            for (const auto& m : *this) out[std::string(m.key())] = m.to_json();
            return out;
        }
    }
    return nullptr;
}

}  // namespace lumaro
