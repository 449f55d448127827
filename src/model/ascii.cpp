/*
 * Handles text byte by byte, independent of the locale: lowercasing, trimming, filling "{}" places
 * and making control bytes visible. escape_controls also escapes line feeds and backslashes, so
 * its result stays on one line. shown_text keeps line feeds, tabs and whole UTF-8 characters, and
 * quoted_text puts a length limit in front of it. The trim functions return views into the
 * caller's text.
 */
#include "model/ascii.h"

namespace lumaro {

namespace {
constexpr std::string_view kSpace = " \t\n\r\f\v";
}  // namespace

std::string ascii_lower(std::string_view text) {
    // Bytes from 0x80 up are outside A to Z and pass unchanged, so UTF-8 text stays intact.
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view trim_right(std::string_view text) {
    size_t end = text.find_last_not_of(kSpace);
    return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

std::string_view trim(std::string_view text) {
    text = trim_right(text);
    size_t begin = text.find_first_not_of(kSpace);
    return begin == std::string_view::npos ? std::string_view() : text.substr(begin);
}

// Inserted values are not scanned again: "{} on {}" with "{}" and "A12" gives "{} on A12". Places
// without a value stay as "{}", and surplus values are ignored.
std::string fill_in_order(std::string_view text, std::initializer_list<std::string_view> values) {
    std::string out;
    auto value = values.begin();
    for (size_t i = 0; i < text.size(); ++i) {
        // compare stops at the end of text, so a lone "{" as the last character does not match and
        // is copied.
        if (value != values.end() && text.compare(i, 2, "{}") == 0) {
            out += *value++;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool is_control_char(char c) {
    // Where char is signed, bytes from 0x80 up would be negative without the cast and count as
    // controls.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

bool has_control_char(std::string_view text) {
    for (char c : text)
        if (is_control_char(c)) return true;
    return false;
}

std::string escape_controls(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        // Doubled so that a backslash in the text cannot be mistaken for the start of an escape.
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (is_control_char(c)) {
                const auto byte = static_cast<unsigned char>(c);
                out += "\\x";
                // High half first: byte 0x1b becomes "\x1b".
                out += kHex[byte >> 4];
                out += kHex[byte & 0xf];
            } else {
                out += c;
            }
        }
    }
    return out;
}

namespace {

void append_hex_escape(std::string& out, unsigned char byte) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xf];
}

}  // namespace

std::string shown_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    auto at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    for (size_t i = 0; i < text.size();) {
        const unsigned char byte = at(i);
        // A backslash passes as it is, so the result is for reading and cannot be turned back into
        // the exact bytes.
        if (byte == '\n' || byte == '\t' || (byte >= 0x20 && byte < 0x7f)) {
            out += text[i++];
            continue;
        }
        if (byte >= 0xc2 && byte <= 0xf4) {
            // A UTF-8 character passes whole, unless it is one of the C1
            // controls (U+0080 to U+009F: C2 80 to C2 9F; 0x9b is a CSI).
            const size_t length = byte < 0xe0 ? 2 : byte < 0xf0 ? 3 : 4;
            size_t n = 1;
            while (n < length && i + n < text.size() && (at(i + n) & 0xc0) == 0x80) ++n;
            if (n == length && !(byte == 0xc2 && at(i + 1) <= 0x9f)) {
                out.append(text.substr(i, n));
                i += n;
                continue;
            }
        }
        // A control, or a byte that is no part of a character: a lone byte
        // of 0x80 to 0x9f is a C1 control to a Latin-1 terminal.
        append_hex_escape(out, byte);
        // One byte at a time, so the rest of a broken character is judged by itself: E2 82 before
        // "A" gives "\xe2\x82A".
        ++i;
    }
    return out;
}

std::string quoted_text(std::string_view text, size_t limit) {
    if (text.size() <= limit) return shown_text(text);
    // text is longer than limit here, so text[cut] below is in range.
    size_t cut = limit;
    // Not inside a UTF-8 character: back up over continuation bytes.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) --cut;
    // limit and the count are bytes of the input, before escaping. With limit 4, "abc" followed by
    // a three-byte character and "d" is cut back to 3 and ends in "... (4 more bytes)".
    return shown_text(text.substr(0, cut)) + "... (" + std::to_string(text.size() - cut) + " more bytes)";
}

}  // namespace lumaro
