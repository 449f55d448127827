#pragma once
// A regular expression a user typed: Find Pin, `lumaro-cli pins`, the Pin
// page's filter and the GPIO page's search all go through this one class.
// Matching runs on a budget (steps, backtracking depth, memory) far above
// what a sensible pattern needs on a chip's names, so that a pasted
// pathological pattern ends at once with a message instead of hanging the
// program.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lumaro {

// A text that is not a valid regular expression, or one that ran out of
// its budget; what() names the text and the reason.
class PatternError : public std::invalid_argument {
public:
    PatternError(const std::string& what, std::string reason, std::optional<std::size_t> character,
                 bool over_budget = false)
        : std::invalid_argument(what), _reason(std::move(reason)), _character(character), _over_budget(over_budget) {}
    // The expression library's own words ("missing closing parenthesis"),
    // or for a pattern over its budget, which limit it reached.
    const std::string& reason() const { return _reason; }
    // Where, counted in characters from 1; nothing: at the end of the text
    // (or nowhere in particular, for a pattern over its budget).
    std::optional<std::size_t> character() const { return _character; }
    // The pattern is valid but needed more than a match may take.
    bool over_budget() const { return _over_budget; }

private:
    std::string _reason;
    std::optional<std::size_t> _character;
    bool _over_budget;
};

// The budget of one match, and the longest pattern taken (a pattern is
// typed or pasted by a person; its compiled size and every backtracking
// frame grow with it).
inline constexpr uint32_t kPatternMatchLimit = 100'000;
inline constexpr uint32_t kPatternDepthLimit = 5'000;
inline constexpr uint32_t kPatternHeapLimitKiB = 8 * 1024;
inline constexpr std::size_t kPatternMaxLength = 1024;

class UserPattern {
public:
    enum class Anchor {
        anywhere,  // searched anywhere in the text
        start,     // must match at the start of the text (not the whole of it)
    };

    // Case-insensitive, UTF-8 with Unicode character properties. Throws
    // PatternError when text is not a valid expression or is longer than
    // kPatternMaxLength bytes.
    UserPattern(std::string_view text, Anchor anchor);
    ~UserPattern();
    UserPattern(const UserPattern&) = delete;
    UserPattern& operator=(const UserPattern&) = delete;

    // Whether subject holds a match. Throws PatternError (over_budget) when
    // the match needs more than the budget: an answer of "no" would be a guess.
    bool matches(std::string_view subject) const;

private:
    struct Compiled;
    std::string _text;
    std::unique_ptr<Compiled> _compiled;
};

}  // namespace lumaro
