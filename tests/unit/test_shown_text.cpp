// Board and chip text as a terminal or a window shows it: nothing in it may
// move the cursor, clear the screen or set a title, and a long piece is cut.
#include <gtest/gtest.h>

#include "model/ascii.h"

namespace lumaro {
namespace {

using namespace std::string_literals;

TEST(ShownText, ControlsEscapedTextKept) {
    struct Case {
        const char* what;
        std::string text;
        std::string shown;
    } cases[] = {
        {"a title and a cleared screen", "evil\x1b]0;pwned\x07\x1b[2J", "evil\\x1b]0;pwned\\x07\\x1b[2J"},
        {"line breaks and tabs stay", "a\n\tb", "a\n\tb"},
        {"a carriage return would overwrite the line", "ok\rNO", "ok\\x0dNO"},
        {"NUL and DEL", "a\0b\x7f"s, "a\\x00b\\x7f"},
        {"Chinese passes whole", "此开发板不是 HV1100", "此开发板不是 HV1100"},
        {"a C1 control in UTF-8 (CSI)", "x\xc2\x9b" "2J", "x\\xc2\\x9b2J"},
        {"a lone C1 byte", "x\x9b" "2J", "x\\x9b2J"},
        {"a cut UTF-8 character", "ab\xe6\xad", "ab\\xe6\\xad"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(shown_text(c.text), c.shown);
    }
}

TEST(ShownText, QuotedTextIsCut) {
    EXPECT_EQ(quoted_text("short"), "short");
    EXPECT_EQ(quoted_text(std::string(300, 'a'), 10), std::string(10, 'a') + "... (290 more bytes)");
    // Never inside a character: 3-byte characters, cut at 10 bytes, keep 3 of them.
    const std::string han = "开发板开发板";
    EXPECT_EQ(quoted_text(han, 10), "开发板... (9 more bytes)");
    EXPECT_EQ(quoted_text("a\x1b" + std::string(20, 'b'), 5), "a\\x1bbbb... (17 more bytes)");
}

}  // namespace
}  // namespace lumaro
