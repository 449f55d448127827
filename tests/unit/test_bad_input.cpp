// Inputs from outside at their worst: one table per input. Each must give a
// clear outcome, never a crash, and finish (the sanitizer build would show
// any overrun or overflow on the way).
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "device/io_command.h"
#include "device/regulator_summary.h"
#include "model/chip_file.h"
#include "model/json_reader.h"
#include "model/settings.h"
#include "support/temp_dir.h"

namespace lumaro {
namespace {

using namespace std::string_literals;

// An array in an array ... levels deep.
std::string nested(size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// The limit is inclusive: text nested exactly kJsonDepthLimit levels is read, one level more is
// refused, and 100,000 levels are refused the same way instead of exhausting the stack. Arrays and
// objects are tried separately, since a reader may count them in different places.
TEST(BadInput, JsonNestingHasALimit) {
    const struct {
        size_t levels;
        bool json;
    } cases[] = {{kJsonDepthLimit, true}, {kJsonDepthLimit + 1, false}, {100000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.levels);
        EXPECT_EQ(read_ordered_json(nested(c.levels)).has_value(), c.json);
        std::string objects;
        // Builds the same depth out of objects: two levels give {"a":{"a":1}}. The innermost value
        // is a number, so only the objects count towards the depth.
        for (size_t i = 0; i < c.levels; ++i) objects += "{\"a\":";
        objects += "1" + std::string(c.levels, '}');
        EXPECT_EQ(read_ordered_json(objects).has_value(), c.json);
    }
}

TEST(BadInput, SettingsOfEveryWrongShape) {
    struct Case {
        const char* what;
        std::string text;
        // In this table unreadable and complete are opposites. Text that is no JSON object is
        // unreadable and leaves the defaults v1.0 and eng; an object with both APP_VERSION and
        // LANGUAGE is complete, whatever the types of its members.
        bool unreadable;
        bool complete;
        // A value that is not text is taken as its JSON text: 2 becomes "2" and null becomes
        // "null". 18446744073709551616 is one more than 64 bits hold, so it is read as a
        // floating-point number and printed as 1.8446744073709552e+19.
        std::string version;
        std::string language;
        bool recent;      // RECENT_FILES taken
        bool log;         // LOG taken as true
        bool openocd;     // DEVICE taken as OpenOCD
        std::string key;  // DATA_KEY
        std::string config;
    };
    // Left open on purpose: it ends in a comma, so a case that uses it has to add a member and the
    // closing brace. Its first 30 characters end inside the name LANGUAGE, after a whole
    // APP_VERSION, and the version still has to fall back to the default.
    const std::string head = R"({"APP_VERSION": "v1", "LANGUAGE": "eng", )";
    const Case cases[] = {
        {"not an object", "[1, 2]", true, false, "v1.0", "eng", false, false, false, "", ""},
        {"a bare text", "\"config\"", true, false, "v1.0", "eng", false, false, false, "", ""},
        {"empty file", "", true, false, "v1.0", "eng", false, false, false, "", ""},
        {"cut short", head.substr(0, 30), true, false, "v1.0", "eng", false, false, false, "", ""},
        {"version a number, language null", R"({"APP_VERSION": 2, "LANGUAGE": null})", false, true, "2", "null",
         false, false, false, "", ""},
        {"language an array", R"({"APP_VERSION": "v1", "LANGUAGE": ["cn"]})", false, true, "v1", "[\"cn\"]", false,
         false, false, "", ""},
        {"recent files an array", head + R"("RECENT_FILES": ["a"]})", false, true, "v1", "eng", false, false, false,
         "", ""},
        {"every other member of a wrong type",
         head + R"("LOG": "", "DEVICE": 4444, "DATA_KEY": 12, "OPENOCD_CONFIG": ["board.cfg"]})", false, true, "v1",
         "eng", false, false, false, "", ""},
        {"log as a number beyond 64 bits", head + R"("LOG": 99999999999999999999999})", false, true, "v1", "eng",
         false, true, false, "", ""},
        {"version beyond 64 bits", R"({"APP_VERSION": 18446744073709551616, "LANGUAGE": "cn"})", false, true,
         "1.8446744073709552e+19", "cn", false, false, false, "", ""},
        {"device in lower case, key and configuration as texts",
         head + R"("DEVICE": "openocd", "DATA_KEY": "k", "OPENOCD_CONFIG": "b.cfg"})", false, true, "v1", "eng",
         false, false, true, "k", "b.cfg"},
        {"nested past the limit in an unknown member", head + R"("X": )" + nested(100000) + "}", true, false, "v1.0",
         "eng", false, false, false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Settings s = settings_from_text(c.text);
        EXPECT_EQ(s.unreadable, c.unreadable);
        EXPECT_EQ(s.complete, c.complete);
        EXPECT_EQ(s.app_version, c.version);
        EXPECT_EQ(s.language, c.language);
        // RECENT_FILES counts only as an object; the array ["a"] must not get through as one.
        EXPECT_EQ(s.recent_files.is_object(), c.recent);
        EXPECT_EQ(s.log_to_file(), c.log);
        EXPECT_EQ(s.device_openocd(), c.openocd);
        EXPECT_EQ(s.data_key(), c.key);
        EXPECT_EQ(s.openocd_config(), c.config);
    }
}

TEST(BadInput, HugeSettingsFileIsReadWhole) {
    // A million recent files, about 50 MB: read in one pass, not member by member.
    TempDir dir;
    const auto path = dir.path() / "config.json";
    {
        std::ofstream out(path);
        out << R"({"APP_VERSION": "v1", "LANGUAGE": "eng", "RECENT_FILES": {)";
        // An entry with a six-digit number takes 55 bytes with its separator, and nine tenths of
        // the entries have six digits, which brings the file to about 54 MB.
        for (int i = 0; i < 1000000; ++i)
            out << (i ? ", " : "") << "\"chip" << i << "\": \"/opt/lumaro/data/chips/chip" << i << ".jst\"";
        // Closes both the list and the document. The stream is then closed by the end of the
        // block, so the size and the reading below see the whole file.
        out << "}}";
    }
    ASSERT_GT(std::filesystem::file_size(path), 50u * 1000 * 1000);
    Settings s = read_settings(path);
    ASSERT_TRUE(s.complete);
    EXPECT_EQ(s.recent_files.size(), 1000000u);
    EXPECT_EQ(s.recent_files["chip999999"], "/opt/lumaro/data/chips/chip999999.jst");
}

TEST(BadInput, SettingsWriteNeverThrows) {
    TempDir dir;
    const auto path = dir.path() / "config.json";
    // A program folder whose name is not UTF-8: written as U+FFFD.
    Settings s;
    // The byte E9 followed by a plain letter is not valid UTF-8. A JSON writer that is strict
    // about its text would throw here.
    Json recent = {{"HV2200", "/home/b\xe9la/lumaro/data/HV2200.jst"}};
    ASSERT_TRUE(write_settings_at_close(path, s, recent, false));
    // The search is for the six characters of the escape, backslash included, because the file is
    // expected to hold the replacement character in escaped form and not as UTF-8 bytes.
    EXPECT_NE(read_file_bytes(path).value_or("").find("/home/b\\ufffdla/lumaro"), std::string::npos);

    // Too deep to read: left as it is for the user to repair, never grown.
    const std::string deep = R"({"APP_VERSION": "v1", "LANGUAGE": "eng", "X": )" + nested(10000) + "}";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read back.
    std::ofstream(path, std::ios::trunc) << deep;
    Settings unreadable = read_settings(path);
    EXPECT_TRUE(unreadable.unreadable);
    // The refusal is told by the return value, and the comparison after it shows that not one byte
    // of the file was touched.
    EXPECT_FALSE(write_settings_at_close(path, unreadable, recent, true));
    EXPECT_EQ(read_file_bytes(path), deep);
}

TEST(BadInput, StaleTemporaryFilesOfEndedWritersGo) {
    TempDir dir;
    const auto path = dir.path() / "config.json";
    // A process id that no process has: above the largest the system gives.
    const std::string ended = "config.json.tmp-2147483646";
    // This test's own process id stands for a writer that is still at work, so its temporary file
    // must survive the cleanup.
    const std::string running = "config.json.tmp-" + std::to_string(::getpid());
    // Only the first of the four may go. The others are kept for three different reasons: a live
    // process, a suffix that is no number, and a base name other than config.json.
    for (const std::string& name : {ended, running, std::string("config.json.tmp-x"), std::string("notes.tmp-1")})
        std::ofstream(dir.path() / name) << "{";
    remove_stale_settings_temporaries(path);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / ended));
    for (const char* kept : {"config.json.tmp-x", "notes.tmp-1"}) EXPECT_TRUE(std::filesystem::exists(dir.path() / kept));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / running));

    ASSERT_TRUE(write_file_atomically(path, "{}"));
    EXPECT_EQ(read_file_bytes(path), "{}");
}

TEST(BadInput, RegulatorSummaryOfEveryExcess) {
    const std::string header = " regulator use open bypass opmode voltage current min max\n";
    const std::string row = " vcc 1 1 0 unknown 1800mV 0mA 1800mV 1800mV \n";
    auto rows = [&](size_t n) {
        std::string text;
        text.reserve(n * row.size());
        for (size_t i = 0; i < n; ++i) text += row;
        return text;
    };
    // With 100,000 rows below it this header asks for some 200 million cells, so the case fails on
    // time or memory if cells are made before the size is judged.
    std::string wide_header = " regulator";
    for (int i = 0; i < 2000; ++i) wide_header += " c" + std::to_string(i);
    wide_header += "\n";
    std::string widest_header = " regulator";
    for (int i = 0; i < 100000; ++i) widest_header += " c";
    widest_header += "\n";
    std::string glued = " vcc";
    for (int i = 0; i < 2000000; ++i) glued += " 1mA*2mV";
    glued += "\n";

    struct Case {
        const char* what;
        std::string text;
        // False means that a null pointer comes back. Too many rows is the other kind of refusal,
        // an exception, and is tested apart from the table.
        bool tree;
        size_t children;  // of the root
    };
    const Case cases[] = {
        {"as many rows as a summary may have", header + rows(kMaxSummaryRows), true, kMaxSummaryRows},
        {"a header of 2,000 fields over 100,000 rows", wide_header + rows(100000), false, 0},
        {"a header of 100,000 fields", widest_header + row, false, 0},
        {"one row of 10 MB", header + " vcc " + std::string(10 * 1000 * 1000, '1') + "mV\n", true, 1},
        {"one name of 10 MB", header + " " + std::string(10 * 1000 * 1000, 'v') + " 1 1 0 unknown 1800mV\n", true, 1},
        {"two million glued values on one row", header + glued, true, 1},
        {"NUL bytes and no line end", header + " vcc\0 1 1"s + " 0 unknown 1800mV", true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto tree = create_regulator_summary_tree(c.text);
        ASSERT_EQ(tree != nullptr, c.tree);
        if (tree) { EXPECT_EQ(tree->root().children().size(), c.children); }
    }
    // Too many rows is said as such, never as the summary's own first lines.
    try {
        // One row above the bound that the first case still accepts. The rows are otherwise valid,
        // so their number is the only reason to refuse.
        create_regulator_summary_tree(header + rows(kMaxSummaryRows + 1));
        ADD_FAILURE() << "no error";
    } catch (const std::length_error& e) {
        EXPECT_EQ(std::string(e.what()), "the regulator summary has more than " + std::to_string(kMaxSummaryRows) +
                                             " rows, more than this program holds");
    }
}

TEST(BadInput, IoRepliesOfEveryShape) {
    struct Case {
        const char* what;
        std::string reply;
        // No value means that the reply has no line for the address; an empty text means that the
        // line is there but carries no data.
        std::optional<std::string> digits;
        std::optional<uint64_t> value;  // none: the digits are refused
    };
    // Texts with a NUL inside need the s suffix, since a plain literal would end at the first NUL
    // when it becomes a std::string.
    const Case cases[] = {
        {"no line end", "ff000010:  a5 00 00 00", "a5000000", 0xa5000000},
        {"NUL among the digits", "ff000010:  a5\0 00 00 00\n"s, "a5\0"s + "000000", std::nullopt},
        {"NUL before the address", "\0ff000010:  a5 00 00 00\n"s, "a5000000", 0xa5000000},
        {"only NUL bytes", std::string(64, '\0'), std::nullopt, std::nullopt},
        {"address without data", "ff000010:", "", std::nullopt},
        {"more digits than the length", "ff000010:  a5 00 00 00 01\n", "a500000001", std::nullopt},
        {"digits beyond 64 bits", "ff000010:  " + std::string(40, 'f') + "\n", std::string(40, 'f'), std::nullopt},
        {"a line of 10 MB", "ff000010:  " + std::string(10 * 1000 * 1000, '0'), std::string(10 * 1000 * 1000, '0'),
         std::nullopt},
        {"two bytes of four", "ff000010:  55 aa\n", "55aa", std::nullopt},
        {"the word form", "ff000010:  000000a5\n", "000000a5", 0xa5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<std::string> digits = io_reply_digits(c.reply, 0xff000010);
        ASSERT_EQ(digits, c.digits);
        if (!digits) continue;
        if (c.value) {
            // Four bytes take exactly eight digits, read in printed order as one number: a5000000
            // gives 0xa5000000 and 000000a5 gives 0xa5. Four or ten digits, or a NUL among them,
            // must throw.
            EXPECT_EQ(parse_io_digits(*digits, 4), *c.value);
        } else {
            EXPECT_THROW(parse_io_digits(*digits, 4), std::invalid_argument);
        }
    }
}

}  // namespace
}  // namespace lumaro
