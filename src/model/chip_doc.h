#pragma once
// A chip description as read from its file: a compact, read-only JSON
// document that keeps member order. Values live in a few large blocks that the
// document owns, so a loaded chip costs a handful of allocations instead of
// one per value, and a `const ChipValue&` stays valid as long as its document.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/json_fwd.h"

namespace lumaro {

class ChipValue;

// A member name or string text inside a document: a view that the document
// keeps null-terminated, and that turns into a std::string where one is needed.
class ChipText : public std::string_view {
public:
    ChipText() = default;
    ChipText(const char* text, size_t size) : std::string_view(text, size) {}
    operator std::string() const { return std::string(data(), size()); }
    const char* c_str() const { return data(); }
};
inline std::string operator+(std::string a, ChipText b) { return a.append(b); }
inline std::string operator+(const char* a, ChipText b) { return std::string(a).append(b); }
inline std::string operator+(ChipText a, std::string_view b) { return std::string(a).append(b); }
inline std::string operator+(ChipText a, const char* b) { return std::string(a).append(b); }

// One member of an object: its name and its value. Binds as `[name, value]`.
struct ChipMember {
    ChipText name;
    const ChipValue& val;
    ChipText key() const { return name; }
    const ChipValue& value() const { return val; }
};

class ChipValue {
public:
    enum class Kind : uint8_t { null, boolean, integer, unsigned_integer, floating, string, array, object };

    // Iterates the values of an array, or of an object in file order.
    using const_iterator = const ChipValue*;

    Kind kind() const { return _kind; }
    bool is_null() const { return _kind == Kind::null; }
    bool is_boolean() const { return _kind == Kind::boolean; }
    // Integers written without a minus sign are unsigned, as the JSON library
    // this program also uses reads them.
    bool is_number_integer() const { return _kind == Kind::integer || _kind == Kind::unsigned_integer; }
    bool is_number_unsigned() const { return _kind == Kind::unsigned_integer; }
    bool is_number_float() const { return _kind == Kind::floating; }
    bool is_number() const { return is_number_integer() || is_number_float(); }
    bool is_string() const { return _kind == Kind::string; }
    bool is_array() const { return _kind == Kind::array; }
    bool is_object() const { return _kind == Kind::object; }
    bool is_structured() const { return is_array() || is_object(); }

    // Members or elements; 0 for null, 1 for any other single value.
    size_t size() const { return is_structured() ? _len : (is_null() ? 0 : 1); }
    bool empty() const { return size() == 0; }

    // A single value iterates over itself, and null over nothing, as with
    // the JSON library.
    const_iterator begin() const { return is_structured() ? _u.first : this; }
    const_iterator end() const { return is_structured() ? _u.first + _len : this + (is_null() ? 0 : 1); }

    // The member name of a value inside an object; empty elsewhere.
    ChipText key() const { return {_key, _key_len}; }
    // The value itself, so that `it.value()` reads as it does for members.
    const ChipValue& value() const { return *this; }

    // Members of an object in file order as name/value pairs.
    class MemberRange;
    MemberRange items() const;

    // The member of that name, or end() (also for anything but an object).
    // An object of many members is looked up through an index of its names,
    // built as it is read.
    const_iterator find(std::string_view name) const;
    bool contains(std::string_view name) const { return find(name) != end(); }
    size_t count(std::string_view name) const { return contains(name) ? 1 : 0; }
    // Throw std::out_of_range for a missing member or element, and
    // std::domain_error for a value of another kind.
    const ChipValue& at(std::string_view name) const;
    const ChipValue& at(size_t index) const;
    const ChipValue& operator[](std::string_view name) const { return at(name); }
    const ChipValue& operator[](const char* name) const { return at(std::string_view(name)); }
    template <typename I, std::enable_if_t<std::is_integral_v<I>, int> = 0>
    const ChipValue& operator[](I index) const {
        return at(static_cast<size_t>(index));
    }
    const ChipValue& front() const { return at(size_t{0}); }
    const ChipValue& back() const { return at(size() - 1); }

    // True for a string of that text, as the JSON library compares.
    bool operator==(std::string_view text) const { return is_string() && str() == text; }
    bool operator==(const char* text) const { return *this == std::string_view(text); }
    // True for a number of that value, whichever kind of number it was read as.
    template <typename I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
    bool operator==(I number) const {
        switch (_kind) {
            case Kind::integer: return std::cmp_equal(_u.i, number);
            case Kind::unsigned_integer: return std::cmp_equal(_u.u, number);
            case Kind::floating: return _u.d == static_cast<double>(number);
            default: return false;
        }
    }

    // An object without members, for a table that has no section to read.
    static const ChipValue& empty_object();

    // The text of a string; std::domain_error for anything else.
    ChipText str() const;

    // A string (std::string or std::string_view), bool, or number converted
    // as the JSON library does (any number kind to any arithmetic type);
    // std::domain_error for a value of another kind.
    template <typename T>
    T get() const {
        if constexpr (std::is_same_v<T, std::string>) {
            return std::string(str());
        } else if constexpr (std::is_same_v<T, std::string_view> || std::is_same_v<T, ChipText>) {
            return str();
        } else if constexpr (std::is_same_v<T, bool>) {
            if (!is_boolean()) type_error("boolean");
            return _u.b;
        } else {
            static_assert(std::is_arithmetic_v<T>, "a chip value converts to strings, bools and numbers");
            switch (_kind) {
                case Kind::integer: return static_cast<T>(_u.i);
                case Kind::unsigned_integer: return static_cast<T>(_u.u);
                case Kind::floating: return static_cast<T>(_u.d);
                case Kind::boolean: return static_cast<T>(_u.b);
                default: type_error("number");
            }
        }
    }

    // The same value as a JSON library document, for output and for the rare
    // caller that needs its text.
    Json to_json() const;
    // Compact JSON text, as the JSON library writes it.
    std::string dump() const;

    // Name of the kind as the JSON library spells it ("object", "number", ...).
    const char* type_name() const;

private:
    friend class ChipDocBuilder;
    [[noreturn]] void type_error(const char* wanted) const;

    const char* _key;
    uint32_t _key_len;
    uint32_t _len;  // string length or number of members/elements
    Kind _kind;
    union {
        bool b;
        int64_t i;
        uint64_t u;
        double d;
        const char* s;
        const ChipValue* first;
    } _u;
};

class ChipValue::MemberRange {
public:
    class iterator {
    public:
        explicit iterator(const ChipValue* at) : _at(at) {}
        ChipMember operator*() const { return {_at->key(), *_at}; }
        iterator& operator++() {
            ++_at;
            return *this;
        }
        bool operator==(const iterator& o) const { return _at == o._at; }
        bool operator!=(const iterator& o) const { return _at != o._at; }

    private:
        const ChipValue* _at;
    };
    MemberRange(const ChipValue* b, const ChipValue* e) : _b(b), _e(e) {}
    iterator begin() const { return iterator(_b); }
    iterator end() const { return iterator(_e); }

private:
    const ChipValue *_b, *_e;
};

inline ChipValue::MemberRange ChipValue::items() const {
    return is_object() ? MemberRange(begin(), end()) : MemberRange(nullptr, nullptr);
}

// Owns the values and the text of one document. Moving it keeps every
// reference into it valid.
class ChipDoc {
public:
    // Containers nested deeper than this make the text unreadable: a
    // hostile file cannot exhaust the stack of whoever walks the document.
    static constexpr size_t kMaxDepth = 1024;

    ChipDoc();
    ChipDoc(ChipDoc&&) noexcept;
    ChipDoc& operator=(ChipDoc&&) noexcept;
    ~ChipDoc();

    // The document, or none for text that is not strict UTF-8 JSON or nests
    // deeper than kMaxDepth. A member that appears twice in one object keeps
    // its first place and takes the later value. Text whose buffer extends at
    // least kPadding readable bytes past its end is read without a copy.
    static std::optional<ChipDoc> parse(std::string_view text, bool padded = false);
    static const size_t kPadding;

    // The same document as a JSON library value, read back through text; for
    // tests and tools that build a description in code.
    static ChipDoc from_json(const Json& json);

    const ChipValue& root() const { return *_root; }
    // A document stands for its root wherever a value is read.
    operator const ChipValue&() const { return *_root; }
    const ChipValue& operator[](std::string_view name) const { return _root->at(name); }
    const ChipValue& operator[](const char* name) const { return _root->at(name); }
    const ChipValue& operator*() const { return *_root; }
    const ChipValue* operator->() const { return _root; }

private:
    friend class ChipDocBuilder;
    friend class ChipParser;
    struct Storage;
    std::unique_ptr<Storage> _storage;
    const ChipValue* _root = nullptr;
};

// Reads documents one after another with the same working memory, as a
// folder of chip files is read. Keeps memory in proportion to the largest text
// it has read; a parser per folder, not per program.
class ChipParser {
public:
    ChipParser();
    ~ChipParser();
    ChipParser(const ChipParser&) = delete;
    ChipParser& operator=(const ChipParser&) = delete;

    // As ChipDoc::parse.
    std::optional<ChipDoc> parse(std::string_view text, bool padded = false);

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

}  // namespace lumaro
