/*
 * Cleans and splits raw received bytes. drop_invalid_utf8 asks utf8_sequence_length about each
 * byte that is not ASCII and copies the runs between rejected bytes. split_lines returns views
 * into the caller's text, which must outlive them.
 */
#include "device/text.h"

namespace lumaro {

namespace {

// Length of the valid UTF-8 sequence starting at bytes[i], or 0 when there is none.
size_t utf8_sequence_length(std::string_view bytes, size_t i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so they count as invalid.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end is invalid; this check also keeps the reads below in range.
    if (i + length > bytes.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (size_t k = 2; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    return length;
}

}  // namespace

std::string drop_invalid_utf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    // Valid runs are copied whole; only invalid bytes break them.
    size_t run = 0;
    for (size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        if (size_t length = utf8_sequence_length(bytes, i)) {
            i += length;
            continue;
        }
        text.append(bytes.substr(run, i - run));
        // Only the one bad byte is skipped and the next is judged afresh: of E2 41, E2 goes and
        // "A" stays.
        run = ++i;
    }
    text.append(bytes.substr(run));
    return text;
}


std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
        // "\r\n" is one break, but a further "\n" makes an empty line: "a\r\n\nb" gives "a", ""
        // and "b".
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
    }
    return lines;
}

}  // namespace lumaro
