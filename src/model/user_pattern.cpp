/*
 * Compiles a typed expression with PCRE2 and runs it against subjects under fixed limits. The
 * constructor does all the setup and either leaves code, match data and limits ready or throws, so
 * matches() needs no checks of its own. Both report trouble as PatternError, with PCRE2's wording
 * taken from pcre2_words.
 */
#include "model/user_pattern.h"

// Must stand before the include: it makes the unsuffixed PCRE2 names mean the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <fmt/format.h>

#include "model/ascii.h"

namespace lumaro {

namespace {

// The call returns the message's length, or a negative code when it has no text for the error;
// then the bare number is shown.
std::string pcre2_words(int error) {
    PCRE2_UCHAR buffer[256];
    return pcre2_get_error_message(error, buffer, sizeof buffer) > 0
               ? std::string(reinterpret_cast<const char*>(buffer))
               : fmt::format("error {}", error);
}

PatternError invalid(std::string_view text, std::string reason, std::optional<std::size_t> character) {
    const std::string where = character ? fmt::format("at character {}", *character) : "at its end";
    // Formatted before reason is moved into the exception below.
    const std::string what =
        fmt::format("'{}' is not a valid regular expression: {} {}", escape_controls(text), reason, where);
    return PatternError(what, std::move(reason), character);
}

}  // namespace

// Owns the PCRE2 objects. A constructor that throws halfway still destroys this member, so the
// destructor must cope with pointers that are still null.
struct UserPattern::Compiled {
    pcre2_code* code = nullptr;
    pcre2_match_data* match = nullptr;
    pcre2_match_context* context = nullptr;
    ~Compiled() {
        if (context) pcre2_match_context_free(context);
        if (match) pcre2_match_data_free(match);
        if (code) pcre2_code_free(code);
    }
};

UserPattern::UserPattern(std::string_view text, Anchor anchor)
    : _text(text), _compiled(std::make_unique<Compiled>()) {
    // Checked before PCRE2 sees the text; the message quotes just the first 40 bytes.
    if (text.size() > kPatternMaxLength)
        throw invalid(text.substr(0, 40),
                      fmt::format("longer than {} characters", kPatternMaxLength), std::nullopt);
    int error = 0;
    PCRE2_SIZE error_at = 0;
    const uint32_t options =
        PCRE2_CASELESS | PCRE2_UTF | PCRE2_UCP | (anchor == Anchor::start ? PCRE2_ANCHORED : 0);
    _compiled->code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), options, &error, &error_at, nullptr);
    if (!_compiled->code) {
        // PCRE2 counts bytes; a person counts characters.
        std::optional<std::size_t> character;
        // An offset equal to the size means the text ended too early, and character stays empty
        // for "at its end".
        if (error_at < text.size()) {
            std::size_t before = 0;
            // UTF-8 continuation bytes (10xxxxxx) are not counted. In "éa(" the bracket is at byte
            // offset 3; é and a give 2 before it, so it is character 3.
            for (std::size_t i = 0; i < error_at; ++i) before += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
            character = before + 1;
        }
        throw invalid(text, pcre2_words(error), character);
    }
    pcre2_jit_compile(_compiled->code, PCRE2_JIT_COMPLETE);  // the interpreter serves where JIT is missing
    _compiled->match = pcre2_match_data_create_from_pattern(_compiled->code, nullptr);
    _compiled->context = pcre2_match_context_create(nullptr);
    if (!_compiled->match || !_compiled->context) throw std::bad_alloc();
    // JIT code obeys the match limit; the interpreter all three.
    pcre2_set_match_limit(_compiled->context, kPatternMatchLimit);
    pcre2_set_depth_limit(_compiled->context, kPatternDepthLimit);
    pcre2_set_heap_limit(_compiled->context, kPatternHeapLimitKiB);
}

UserPattern::~UserPattern() = default;

bool UserPattern::matches(std::string_view subject) const {
    // Writes into the match data the object holds, although the method is const, so two threads
    // must not match with one object at the same time.
    const int rc = pcre2_match(_compiled->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0,
                               _compiled->match, _compiled->context);
    if (rc >= 0) return true;  // 0: a match with too small a vector, still a match
    if (rc == PCRE2_ERROR_NOMATCH || rc == PCRE2_ERROR_PARTIAL) return false;
    // The limits, the JIT stack, memory: the pattern costs too much. Any
    // other error (a subject that is not UTF-8) is no match either.
    if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
        rc == PCRE2_ERROR_JIT_STACKLIMIT || rc == PCRE2_ERROR_NOMEMORY) {
        std::string reason = fmt::format("the expression needs more than a search may take ({})", pcre2_words(rc));
        const std::string what = fmt::format("'{}' stopped: {}", escape_controls(_text.substr(0, 80)), reason);
        throw PatternError(what, std::move(reason), std::nullopt, true);
    }
    return false;
}

}  // namespace lumaro
